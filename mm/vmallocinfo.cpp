// The proc file "vmallocinfo": one line per range of the vmalloc space, in
// address order, with its size, caller, pages, physical base, kind and, for
// initialised areas, the pages per node.
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/mm_types.h>
#include <zorva/mmzone.h>
#include <zorva/nodemask.h>
#include <zorva/mm.h>
#include <zorva/seq_file.h>
#include <zorva/fs.h>
#include <zorva/proc_fs.h>
#include "vmalloc_internal.h"

namespace {

// The lock is held from start to stop.
__no_lock_analysis void *vmalloc_seq_start(struct seq_file *, long long *pos)
{
	spin_lock(&vmap_area_lock);
	long long n = *pos;
	struct list_head *p;
	list_for_each(p, &vmap_area_list)
		if (n-- == 0)
			return list_entry(p, struct vmap_area, list);
	return nullptr;
}

void *vmalloc_seq_next(struct seq_file *, void *v, long long *pos)
{
	auto va = (struct vmap_area *)v;
	++*pos;
	return list_is_last(&va->list, &vmap_area_list) ? nullptr : list_next_entry(va, list);
}

__no_lock_analysis void vmalloc_seq_stop(struct seq_file *, void *) { spin_unlock(&vmap_area_lock); }

void show_numa_info(struct seq_file *m, struct vm_kernel_area *v)
{
	unsigned int counters[MAX_NUMNODES] = {};
	for (unsigned int nr = 0; nr < v->nr_pages; nr++)
		counters[page_to_nid(v->pages[nr])]++;
	for_each_node_state(nid, N_MEMORY)
		if (counters[nid])
			seq_printf(m, " N%u=%u", nid, counters[nid]);
}

int vmalloc_seq_show(struct seq_file *m, void *p)
{
	auto va = (struct vmap_area *)p;

	// Ranges without an area: lazily freed ones and vm_map_ram blocks.
	if (!(va->flags & VMAP_HAS_AREA)) {
		seq_printf(m, "0x%pK-0x%pK %7ld %s\n", (void *)va->va_start, (void *)va->va_end,
		           (long)(va->va_end - va->va_start),
		           (va->flags & VMAP_LAZY_FREE) ? "unpurged vm_area" : "vm_map_ram");
		return 0;
	}

	struct vm_kernel_area *v = va->vm;
	seq_printf(m, "0x%pK-0x%pK %7ld", v->addr, (char *)v->addr + v->size, (long)v->size);
	if (v->caller)
		seq_printf(m, " %pS", v->caller);
	if (v->nr_pages)
		seq_printf(m, " pages=%d", (int)v->nr_pages);
	if (v->phys_base)
		seq_printf(m, " phys=%pa", &v->phys_base);
	if (v->flags & VMAREA_IOREMAP)
		seq_puts(m, " ioremap");
	if (v->flags & VMAREA_ALLOC)
		seq_puts(m, " vmalloc");
	if (v->flags & VMAREA_MAP)
		seq_puts(m, " vmap");
	if (v->flags & VMAREA_USERMAP)
		seq_puts(m, " user");
	if (is_vmalloc_addr(v->pages))
		seq_puts(m, " vpages");
	// The page array is complete once the flag is clear.
	unsigned long flags = __atomic_load_n(&v->flags, __ATOMIC_ACQUIRE);
	if (!(flags & VMAREA_UNINITIALIZED))
		show_numa_info(m, v);
	seq_putc(m, '\n');
	return 0;
}

int vmallocinfo_open(struct inode *, struct file *file) { return seq_open(file, &vmallocinfo_seq_ops); }

const struct file_operations vmallocinfo_fops = {vmallocinfo_open, seq_read, nullptr, seq_lseek, seq_release};

} // namespace

extern "C" {

const struct seq_operations vmallocinfo_seq_ops = {vmalloc_seq_start, vmalloc_seq_stop, vmalloc_seq_next,
                                                   vmalloc_seq_show};

int __init vmallocinfo_setup(void)
{
	proc_create("vmallocinfo", 0400, nullptr, &vmallocinfo_fops);
	return 0;
}

}

device_initcall(vmallocinfo_setup);
