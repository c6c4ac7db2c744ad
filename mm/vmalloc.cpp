// Kernel virtual areas and the allocators on them: reserving an area (with a
// trailing guard page unless asked otherwise), looking it up and removing
// it, vmap of caller-supplied pages, vmalloc and its family (one order-0
// page per page of the area, mapped contiguously), vfree (deferred to a work
// item from interrupt context), the areas registered during boot, and the
// copies of /dev/kmem-style readers.
#include <zorva/percpu.h>
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/slab.h>
#include <zorva/gfp.h>
#include <zorva/log2.h>
#include <zorva/bitops.h>
#include <zorva/string.h>
#include <zorva/printk.h>
#include <zorva/sched.h>
#include <zorva/mm.h>
#include <zorva/mmzone.h>
#include <zorva/memory_model.h>
#include <zorva/memblock.h>
#include <zorva/kmemleak.h>
#include <zorva/workqueue.h>
#include <zorva/start.h>
#include <asm/pgtable.h>
#include "vmalloc_internal.h"

namespace {

// The areas registered before vmalloc_boot_setup, in address order, and the
// cursor of vm_area_register_boot.
struct vm_kernel_area *boot_areas __initdata;
unsigned long boot_cursor __initdata;

// vfree from interrupt context: the freed memory itself links the queue.
struct vfree_deferred {
	struct llist_head list;
	struct work_item wq;
};
DEFINE_PER_CPU(struct vfree_deferred, vfree_deferred_queues);
// Set once the queues are set up.
bool vfree_deferred_ready;

inline bool in_nmi_context() { return preempt_count() & NMI_MASK; }

inline int count_order(unsigned long size) { return size <= 1 ? 0 : ilog2(size - 1) + 1; }

// Frees the pages and the area record of a removed vmalloc or vmap area.
void vm_area_release(const void *addr, bool free_pages)
{
	if (!addr)
		return;
	if (WARN(!PAGE_ALIGNED((unsigned long)addr), "Trying to vfree() bad address (%p)\n", addr))
		return;

	struct vm_kernel_area *area = vm_area_remove(addr);
	if (unlikely(!area)) {
		WARN(1, KERN_ERR "Trying to vfree() nonexistent vm area (%p)\n", addr);
		return;
	}
	if (free_pages) {
		for (unsigned int i = 0; i < area->nr_pages; i++) {
			BUG_ON(!area->pages[i]);
			__free_pages(area->pages[i], 0);
		}
		kvfree(area->pages);
	}
	kfree(area);
}

void vfree_deferred_work(struct work_item *w)
{
	struct vfree_deferred *p = container_of(w, struct vfree_deferred, wq);
	struct llist_node *t = llist_del_all(&p->list);
	while (t) {
		struct llist_node *next = t->next;
		vm_area_release(t, true);
		t = next;
	}
}

void vfree_defer(const void *addr)
{
	// Without the queues (before boot set-up) the area stays.
	if (!vfree_deferred_ready)
		return;
	struct vfree_deferred *p = this_cpu_ptr(&vfree_deferred_queues);
	if (llist_add((struct llist_node *)addr, &p->list))
		queue_work_on(WORK_CPU_UNBOUND, system_wq, &p->wq);
}

// Allocates and maps the pages of a reserved area; the address or null
// (the area is gone then).
void *vmalloc_area_populate(struct vm_kernel_area *area, gfp_t gfp, u64 prot, int node)
{
	gfp_t nested_gfp = (gfp & GFP_RECLAIM_MASK) | __GFP_ZERO;
	gfp_t alloc_mask = gfp | __GFP_NOWARN;
	if (!(alloc_mask & (__GFP_DMA | __GFP_DMA32)))
		alloc_mask |= __GFP_HIGHMEM;

	unsigned int nr_pages = vm_area_usable_size(area) >> PAGE_SHIFT;
	unsigned long array_size = (unsigned long)nr_pages * sizeof(struct page *);

	struct page **pages;
	if (array_size > PAGE_SIZE)
		pages = (struct page **)vmalloc_range_alloc(array_size, 1, VMALLOC_START, VMALLOC_END,
		                                            nested_gfp | __GFP_HIGHMEM, PAGE_KERNEL, 0, node,
		                                            area->caller);
	else
		pages = (struct page **)kmalloc_node(array_size, nested_gfp, node);
	if (!pages) {
		vm_area_remove(area->addr);
		kfree(area);
		return nullptr;
	}
	area->pages = pages;
	area->nr_pages = nr_pages;

	for (unsigned int i = 0; i < nr_pages; i++) {
		struct page *page = node == NUMA_NO_NODE ? alloc_page(alloc_mask)
		                                         : __alloc_pages_nodemask(alloc_mask, 0, node, nullptr);
		if (unlikely(!page)) {
			area->nr_pages = i;
			goto fail;
		}
		pages[i] = page;
		if (gfpflags_allow_blocking(gfp))
			cond_resched();
	}
	if (map_vm_area(area, prot, pages))
		goto fail;
	return area->addr;

fail:
	warn_alloc(gfp, nullptr, "vmalloc: allocation failure, allocated %ld of %ld bytes",
	           (long)area->nr_pages * (long)PAGE_SIZE, (long)area->size);
	vfree(area->addr);
	return nullptr;
}

} // namespace

extern "C" {

// ---- Reservation ----

struct vm_kernel_area *vm_area_reserve_node(unsigned long size, unsigned long align,
                                            unsigned long flags, unsigned long start,
                                            unsigned long end, int node, gfp_t gfp,
                                            const void *caller)
{
	BUG_ON(in_interrupt());
	// Before boot set-up the kernel image's own ranges are not in the tree
	// yet: nothing may be placed.
	if (unlikely(!vmap_initialized))
		return nullptr;

	size = PAGE_ALIGN(size);
	if (unlikely(!size))
		return nullptr;
	if (flags & VMAREA_IOREMAP)
		align = 1UL << clamp(count_order(size), PAGE_SHIFT, 29);

	auto area = (struct vm_kernel_area *)kzalloc_node(sizeof(struct vm_kernel_area),
	                                                   gfp & GFP_RECLAIM_MASK, node);
	if (unlikely(!area))
		return nullptr;
	if (!(flags & VMAREA_NO_GUARD))
		size += PAGE_SIZE;

	struct vmap_area *va = alloc_vmap_area(size, align, start, end, node, gfp);
	if (IS_ERR(va)) {
		kfree(area);
		return nullptr;
	}
	vmap_area_attach(va, area, flags, caller);
	return area;
}

struct vm_kernel_area *__get_vm_area(unsigned long size, unsigned long flags, unsigned long start,
                                     unsigned long end)
{
	return vm_area_reserve_node(size, 1, flags, start, end, NUMA_NO_NODE, GFP_KERNEL,
	                            __builtin_return_address(0));
}

struct vm_kernel_area *vm_area_reserve_range(unsigned long size, unsigned long flags,
                                             unsigned long start, unsigned long end,
                                             const void *caller)
{
	return vm_area_reserve_node(size, 1, flags, start, end, NUMA_NO_NODE, GFP_KERNEL, caller);
}

struct vm_kernel_area *vm_area_reserve(unsigned long size, unsigned long flags)
{
	return vm_area_reserve_node(size, 1, flags, VMALLOC_START, VMALLOC_END, NUMA_NO_NODE,
	                            GFP_KERNEL, __builtin_return_address(0));
}

struct vm_kernel_area *vm_area_reserve_from(unsigned long size, unsigned long flags,
                                            const void *caller)
{
	return vm_area_reserve_node(size, 1, flags, VMALLOC_START, VMALLOC_END, NUMA_NO_NODE,
	                            GFP_KERNEL, caller);
}

struct vm_kernel_area *vm_area_lookup(const void *addr)
{
	struct vmap_area *va = vmap_area_find((unsigned long)addr);
	return va && (va->flags & VMAP_HAS_AREA) ? va->vm : nullptr;
}

struct vm_kernel_area *vm_area_remove(const void *addr)
{
	spin_lock(&vmap_area_lock);
	struct vmap_area *va = vmap_area_find_locked((unsigned long)addr);
	// Only the area's own start releases it: an address inside an area is
	// a caller's mistake, not a request to free the whole.
	if (!va || !(va->flags & VMAP_HAS_AREA) || va->va_start != (unsigned long)addr) {
		spin_unlock(&vmap_area_lock);
		return nullptr;
	}
	struct vm_kernel_area *area = va->vm;
	va->vm = nullptr;
	va->flags &= ~VMAP_HAS_AREA;
	va->flags |= VMAP_LAZY_FREE;
	spin_unlock(&vmap_area_lock);

	unmap_kernel_range_noflush(va->va_start, va->va_end - va->va_start);
	vmap_area_free_lazy(va);
	return area;
}

void free_vm_area(struct vm_kernel_area *area)
{
	struct vm_kernel_area *ret = vm_area_remove(area->addr);
	BUG_ON(ret != area);
	kfree(area);
}

// ---- Mapping ----

int map_vm_area(struct vm_kernel_area *area, u64 prot, struct page **pages)
{
	int err = kernel_range_map_pages((unsigned long)area->addr, vm_area_usable_size(area), prot, pages);
	return err > 0 ? 0 : err;
}

void *vmap(struct page **pages, unsigned int count, unsigned long flags, u64 prot)
{
	if (count > totalram_pages)
		return nullptr;
	struct vm_kernel_area *area = vm_area_reserve_from((unsigned long)count << PAGE_SHIFT, flags,
	                                                   __builtin_return_address(0));
	if (!area)
		return nullptr;
	if (map_vm_area(area, prot, pages)) {
		vunmap(area->addr);
		return nullptr;
	}
	return area->addr;
}

void vunmap(const void *addr)
{
	BUG_ON(in_interrupt());
	if (addr)
		vm_area_release(addr, false);
}

void vfree(const void *addr)
{
	BUG_ON(in_nmi_context());
	kmemleak_free(addr);
	if (!addr)
		return;
	if (unlikely(in_interrupt()))
		vfree_defer(addr);
	else
		vm_area_release(addr, true);
}

void vfree_from_atomic(const void *addr)
{
	BUG_ON(in_nmi_context());
	kmemleak_free(addr);
	if (addr)
		vfree_defer(addr);
}

// ---- Allocation ----

void *vmalloc_range_alloc(unsigned long size, unsigned long align, unsigned long start,
                          unsigned long end, gfp_t gfp, u64 prot, unsigned long vm_flags, int node,
                          const void *caller)
{
	unsigned long real_size = size;
	size = PAGE_ALIGN(size);
	if (!size || (size >> PAGE_SHIFT) > totalram_pages)
		goto fail;
	{
		struct vm_kernel_area *area = vm_area_reserve_node(
			size, align, VMAREA_ALLOC | VMAREA_UNINITIALIZED | vm_flags, start, end, node, gfp, caller);
		if (!area)
			goto fail;
		void *addr = vmalloc_area_populate(area, gfp, prot, node);
		if (!addr)
			return nullptr;
		// The pages are in place before readers of the flags see the
		// area as initialised.
		__atomic_thread_fence(__ATOMIC_RELEASE);
		area->flags &= ~VMAREA_UNINITIALIZED;
		kmemleak_vmalloc(area, size, gfp);
		return addr;
	}
fail:
	warn_alloc(gfp, nullptr, "vmalloc: allocation failure: %lu bytes", real_size);
	return nullptr;
}

void *vmalloc_node_flags_caller(unsigned long size, int node, gfp_t gfp, const void *caller)
{
	return vmalloc_range_alloc(size, 1, VMALLOC_START, VMALLOC_END, gfp, PAGE_KERNEL, 0, node, caller);
}

void *__vmalloc(unsigned long size, gfp_t gfp, u64 prot)
{
	return vmalloc_range_alloc(size, 1, VMALLOC_START, VMALLOC_END, gfp, prot, 0, NUMA_NO_NODE,
	                           __builtin_return_address(0));
}

#define VMALLOC_WITH(size, gfp, prot, vm_flags, node, align)                                    \
	vmalloc_range_alloc((size), (align), VMALLOC_START, VMALLOC_END, (gfp), (prot), (vm_flags), \
	                    (node), __builtin_return_address(0))

void *vmalloc(unsigned long size) { return VMALLOC_WITH(size, GFP_KERNEL, PAGE_KERNEL, 0, NUMA_NO_NODE, 1); }

void *vzalloc(unsigned long size)
{
	return VMALLOC_WITH(size, GFP_KERNEL | __GFP_ZERO, PAGE_KERNEL, 0, NUMA_NO_NODE, 1);
}

void *vmalloc_node(unsigned long size, int node) { return VMALLOC_WITH(size, GFP_KERNEL, PAGE_KERNEL, 0, node, 1); }

void *vzalloc_node(unsigned long size, int node)
{
	return VMALLOC_WITH(size, GFP_KERNEL | __GFP_ZERO, PAGE_KERNEL, 0, node, 1);
}

void *vmalloc_user(unsigned long size)
{
	return VMALLOC_WITH(size, GFP_KERNEL | __GFP_ZERO, PAGE_KERNEL, VMAREA_USERMAP, NUMA_NO_NODE,
	                    PAGE_SIZE);
}

void *vmalloc_32(unsigned long size)
{
	return VMALLOC_WITH(size, GFP_KERNEL | __GFP_DMA, PAGE_KERNEL, 0, NUMA_NO_NODE, 1);
}

void *vmalloc_32_user(unsigned long size)
{
	return VMALLOC_WITH(size, GFP_KERNEL | __GFP_DMA | __GFP_ZERO, PAGE_KERNEL, VMAREA_USERMAP,
	                    NUMA_NO_NODE, 1);
}

void *vmalloc_executable(unsigned long size)
{
	return VMALLOC_WITH(size, GFP_KERNEL, PAGE_KERNEL_EXEC, 0, NUMA_NO_NODE, 1);
}

// ---- Copies for memory-device readers ----

namespace {

// Copies between buf and [addr, addr + count) of one area, page by page
// through the linear map; unmapped pages read as zeros and are skipped on
// write.
void area_copy(char *buf, char *addr, unsigned long count, bool write)
{
	while (count) {
		unsigned long offset = (unsigned long)addr & ~PAGE_MASK;
		unsigned long length = min(PAGE_SIZE - offset, count);
		struct page *page = vmalloc_to_page(addr);
		if (page) {
			char *p = (char *)page_address(page) + offset;
			if (write)
				memcpy(p, buf, length);
			else
				memcpy(buf, p, length);
		} else if (!write) {
			memset(buf, 0, length);
		}
		addr += length;
		buf += length;
		count -= length;
	}
}

} // namespace

long vmalloc_range_read(char *buf, char *addr, unsigned long count)
{
	char *vaddr, *buf_start = buf;
	unsigned long buflen = count;

	// Clip so that addr + count does not wrap.
	if ((unsigned long)addr + count < count)
		count = -(unsigned long)addr;

	struct vmap_area *va;
	spin_lock(&vmap_area_lock);
	list_for_each_entry(va, &vmap_area_list, list) {
		if (!count)
			break;
		if (!(va->flags & VMAP_HAS_AREA))
			continue;
		struct vm_kernel_area *vm = va->vm;
		vaddr = (char *)vm->addr;
		if (addr >= vaddr + vm_area_usable_size(vm))
			continue;
		while (addr < vaddr) {
			if (count == 0)
				goto finished;
			*buf++ = '\0';
			addr++;
			count--;
		}
		unsigned long n = vaddr + vm_area_usable_size(vm) - addr;
		if (n > count)
			n = count;
		if (!(vm->flags & VMAREA_IOREMAP))
			area_copy(buf, addr, n, false);
		else
			memset(buf, 0, n);
		buf += n;
		addr += n;
		count -= n;
	}
finished:
	spin_unlock(&vmap_area_lock);

	if (buf == buf_start)
		return 0;
	// The rest of the buffer reads as zeros.
	if (buf != buf_start + buflen)
		memset(buf, 0, buflen - (buf - buf_start));
	return (long)buflen;
}

long vmalloc_range_write(char *buf, char *addr, unsigned long count)
{
	char *vaddr;
	unsigned long buflen = count;
	bool copied = false;

	if ((unsigned long)addr + count < count)
		count = -(unsigned long)addr;
	buflen = count;

	struct vmap_area *va;
	spin_lock(&vmap_area_lock);
	list_for_each_entry(va, &vmap_area_list, list) {
		if (!count)
			break;
		if (!(va->flags & VMAP_HAS_AREA))
			continue;
		struct vm_kernel_area *vm = va->vm;
		vaddr = (char *)vm->addr;
		if (addr >= vaddr + vm_area_usable_size(vm))
			continue;
		while (addr < vaddr) {
			if (count == 0)
				goto finished;
			buf++;
			addr++;
			count--;
		}
		unsigned long n = vaddr + vm_area_usable_size(vm) - addr;
		if (n > count)
			n = count;
		if (!(vm->flags & VMAREA_IOREMAP)) {
			area_copy(buf, addr, n, true);
			copied = true;
		}
		buf += n;
		addr += n;
		count -= n;
	}
finished:
	spin_unlock(&vmap_area_lock);
	return copied ? (long)buflen : 0;
}

// ---- Boot ----

void __init vm_area_add_boot(struct vm_kernel_area *area)
{
	BUG_ON(vmap_initialized);
	struct vm_kernel_area **p, *tmp;
	for (p = &boot_areas; (tmp = *p) != nullptr; p = &tmp->next) {
		if (tmp->addr >= area->addr) {
			BUG_ON((char *)tmp->addr < (char *)area->addr + area->size);
			break;
		}
		BUG_ON((char *)tmp->addr + tmp->size > (char *)area->addr);
	}
	area->next = *p;
	*p = area;
}

void __init vm_area_register_boot(struct vm_kernel_area *area, unsigned long align)
{
	unsigned long addr = ALIGN(VMALLOC_START + boot_cursor, align);
	boot_cursor = PAGE_ALIGN(addr + area->size) - VMALLOC_START;
	area->addr = (void *)addr;
	vm_area_add_boot(area);
}

void __init vmalloc_boot_setup(void)
{
	if (vmap_blocks_setup() || vfree_deferred_setup()) {
		pr_err("vmalloc: no memory for the per-CPU queues\n");
		return;
	}
	for (struct vm_kernel_area *tmp = boot_areas; tmp; tmp = tmp->next) {
		auto va = (struct vmap_area *)kzalloc(sizeof(struct vmap_area), GFP_NOWAIT);
		// Without a record for every boot area the range could be handed
		// out twice: the allocator then stays off.
		if (!va) {
			pr_err("vmalloc: no memory for the boot areas\n");
			return;
		}
		// As for every area record: only the links point at other records;
		// the range is not a pointer.
		kmemleak_scan_area(&va->rb_node, ~(size_t)0, GFP_NOWAIT);
		va->flags = VMAP_HAS_AREA;
		va->va_start = (unsigned long)tmp->addr;
		va->va_end = va->va_start + tmp->size;
		va->vm = tmp;
		spin_lock(&vmap_area_lock);
		vmap_area_insert(va);
		spin_unlock(&vmap_area_lock);
	}
	vmap_pcpu_hole = VMALLOC_END;
	vmap_initialized = true;
}

int vfree_deferred_setup(void)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		init_llist_head(&per_cpu(vfree_deferred_queues, cpu).list);
		INIT_WORK(&per_cpu(vfree_deferred_queues, cpu).wq, vfree_deferred_work);
	}
	vfree_deferred_ready = true;
	return 0;
}

}

// ---- Areas with prepared tables, and user mappings ----

namespace {

int collect_pte(u64 *pte, struct page *, unsigned long, void *data)
{
	auto p = (u64 ***)data;
	if (p) {
		**p = pte;
		(*p)++;
	}
	return 0;
}

} // namespace

extern "C" {

struct vm_kernel_area *alloc_vm_area(unsigned long size, u64 **ptes)
{
	struct vm_kernel_area *area = vm_area_reserve_from(size, VMAREA_IOREMAP, __builtin_return_address(0));
	if (!area)
		return nullptr;
	// The tables exist from now on; the entries stay empty.
	if (apply_to_page_range(&init_mm, (unsigned long)area->addr, size, collect_pte, ptes ? &ptes : nullptr)) {
		free_vm_area(area);
		return nullptr;
	}
	return area;
}

int remap_vmalloc_range_partial(struct vm_area_struct *vma, unsigned long uaddr, void *kaddr,
                                unsigned long size)
{
	size = PAGE_ALIGN(size);
	if (!PAGE_ALIGNED(uaddr) || !PAGE_ALIGNED(kaddr))
		return -EINVAL;
	struct vm_kernel_area *area = vm_area_lookup(kaddr);
	if (!area || !(area->flags & VMAREA_USERMAP))
		return -EINVAL;
	if ((char *)kaddr + size > (char *)area->addr + vm_area_usable_size(area))
		return -EINVAL;

	for (unsigned long done = 0; done < size; done += PAGE_SIZE) {
		int ret = vm_insert_page(vma, uaddr + done, vmalloc_to_page((char *)kaddr + done));
		if (ret)
			return ret;
	}
	vma->vm_flags |= VM_DONTEXPAND | VM_DONTDUMP;
	return 0;
}

int remap_vmalloc_range(struct vm_area_struct *vma, void *addr, unsigned long pgoff)
{
	return remap_vmalloc_range_partial(vma, vma->vm_start, (char *)addr + (pgoff << PAGE_SHIFT),
	                                   vma->vm_end - vma->vm_start);
}

}
