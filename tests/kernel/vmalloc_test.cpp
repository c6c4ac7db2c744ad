// Kernel virtual areas in the running kernel: vmalloc with its guard page,
// the page array of large areas, vmap, vm_map_ram blocks, ioremap of a
// device window, permission changes checked in the page tables, the lazy
// purge, the memory-device copies and the fault-safe kernel reads.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/errno.h>
#include <zorva/bitops.h>
#include <zorva/cpumask.h>
#include <zorva/init.h>
#include <zorva/gfp.h>
#include <zorva/mm.h>
#include <zorva/mm_types.h>
#include <zorva/mmzone.h>
#include <zorva/memory_model.h>
#include <zorva/io.h>
#include <zorva/early_ioremap.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/uaccess.h>
#include <zorva/vmalloc.h>
#include <asm/io.h>
#include <asm/nofault.h>
#include <asm/pgtable.h>
#include <asm/set_memory.h>

namespace {

constexpr unsigned long P = PAGE_SIZE;

// The leaf entry of a kernel address, or 0 (no table on the way).
u64 leaf_entry(unsigned long addr)
{
	u64 pgd = READ_ONCE(swapper_pg_dir[pgd_index(addr)]);
	if (!pte_is_table(pgd))
		return 0;
	u64 pmd = READ_ONCE(((u64 *)__va(pte_phys(pgd)))[pmd_index(addr)]);
	if (!pte_is_table(pmd))
		return pmd;
	return READ_ONCE(((u64 *)__va(pte_phys(pmd)))[pte_index(addr)]);
}

void fill(void *p, size_t n, unsigned seed)
{
	for (size_t i = 0; i < n / 8; i++)
		((u64 *)p)[i] = i * 0x9e3779b97f4a7c15ULL + seed;
}

bool check(const void *p, size_t n, unsigned seed)
{
	for (size_t i = 0; i < n / 8; i++)
		if (((const u64 *)p)[i] != i * 0x9e3779b97f4a7c15ULL + seed)
			return false;
	return true;
}

} // namespace

// Every page is mapped and backed by a page of its own; one page past the
// end is the guard, which faults.
static void vmalloc_maps_pages_and_a_guard(struct ktest *t)
{
	char *p = (char *)vmalloc(3 * P);
	KT_EXPECT(t, p != nullptr);
	if (!p)
		return;
	KT_EXPECT(t, is_vmalloc_addr(p));
	fill(p, 3 * P, 1);
	KT_EXPECT(t, check(p, 3 * P, 1));

	struct vm_kernel_area *area = vm_area_lookup(p);
	KT_EXPECT(t, area && area->addr == p);
	if (area) {
		KT_EXPECT_EQ(t, area->size, 4 * P);
		KT_EXPECT_EQ(t, area->nr_pages, 3);
		KT_EXPECT_EQ(t, area->flags, VMAREA_ALLOC);
		for (unsigned i = 0; i < 3; i++) {
			struct page *page = vmalloc_to_page(p + i * P + 100);
			KT_EXPECT(t, page == area->pages[i]);
			KT_EXPECT(t, page && check(page_address(page), P, 1) == (i == 0));
		}
	}
	u64 val = 1;
	KT_EXPECT_EQ(t, arm64_read_u64_nofault((unsigned long)p + 3 * P - 8, &val), 0);
	KT_EXPECT_EQ(t, arm64_read_u64_nofault((unsigned long)p + 3 * P, &val), -EFAULT);
	KT_EXPECT_EQ(t, arm64_read_u64_nofault((unsigned long)p + 4 * P - 8, &val), -EFAULT);
	KT_EXPECT_EQ(t, leaf_entry((unsigned long)p + 3 * P), 0);

	vfree(p);
	KT_EXPECT(t, vm_area_lookup(p) == nullptr);
	KT_EXPECT(t, vmalloc_to_page(p) == nullptr);
	vfree(nullptr);
}

static void vmalloc_sizes_and_failures(struct ktest *t)
{
	ktest_log::start();
	KT_EXPECT(t, vmalloc(0) == nullptr);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("vmalloc: allocation failure: 0 bytes, mode:"));

	// More than all of RAM fails before anything is reserved.
	ktest_log::start();
	KT_EXPECT(t, vmalloc((totalram_pages + 1) * P) == nullptr);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("vmalloc: allocation failure: "));

	char *z = (char *)vzalloc(P + 1);
	KT_EXPECT(t, z != nullptr);
	if (z) {
		KT_EXPECT(t, memchr_inv(z, 0, 2 * P) == nullptr);
		KT_EXPECT_EQ(t, vm_area_lookup(z)->size, 3 * P);
		vfree(z);
	}

	void *u = vmalloc_user(P);
	KT_EXPECT(t, u && (vm_area_lookup(u)->flags & VMAREA_USERMAP));
	vfree(u);

	// A freed address that starts no area is refused with a warning.
	char *p = (char *)vmalloc(2 * P);
	ktest_log::start();
	vfree(p + P);
	vfree(p + 8);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("Trying to vfree() nonexistent vm area"));
	KT_EXPECT(t, ktest_log::contains("Trying to vfree() bad address"));
	KT_EXPECT(t, vm_area_lookup(p) != nullptr);
	vfree(p);
}

// An area of more than 8192 pages needs a page array above one page: it
// comes from vmalloc too. Needs 512 MiB free.
static void large_area_page_array_is_vmalloc(struct ktest *t)
{
	unsigned long pages = 8193;
	if (totalram_pages < pages + 1024) {
		ktest_fail(t, __FILE__, __LINE__, "needs more than 1 GiB of RAM");
		return;
	}
	char *p = (char *)vmalloc(pages * P);
	KT_EXPECT(t, p != nullptr);
	if (!p)
		return;
	struct vm_kernel_area *area = vm_area_lookup(p);
	KT_EXPECT(t, is_vmalloc_addr(area->pages));
	KT_EXPECT(t, vm_area_lookup(area->pages) != nullptr);
	p[0] = 1;
	p[pages * P - 1] = 2;
	KT_EXPECT(t, vmalloc_to_page(p + pages * P - 1) == area->pages[pages - 1]);
	struct page **array = area->pages;
	vfree(p);
	// The array's own area went with it.
	KT_EXPECT(t, vm_area_lookup(array) == nullptr);
}

static void vmap_maps_caller_pages(struct ktest *t)
{
	struct page *pages[4];
	for (auto &pg : pages)
		pg = alloc_page(GFP_KERNEL);
	char *v = (char *)vmap(pages, 4, VMAREA_MAP, PAGE_KERNEL);
	KT_EXPECT(t, v != nullptr);
	if (v) {
		for (int i = 0; i < 4; i++) {
			fill(v + i * P, P, 10 + i);
			KT_EXPECT(t, check(page_address(pages[i]), P, 10 + i));
			KT_EXPECT(t, vmalloc_to_page(v + i * P) == pages[i]);
		}
		KT_EXPECT_EQ(t, vm_area_lookup(v)->flags, VMAREA_MAP);
		vunmap(v);
		KT_EXPECT(t, vmalloc_to_page(v) == nullptr);
	}
	// The pages are the caller's: still there.
	for (int i = 0; i < 4; i++) {
		KT_EXPECT(t, check(page_address(pages[i]), P, 10 + i));
		__free_page(pages[i]);
	}
	KT_EXPECT(t, vmap(pages, (unsigned int)totalram_pages + 1, 0, PAGE_KERNEL) == nullptr);
}

// Small vm_map_ram requests are carved from per-CPU blocks in powers of
// two; large ones take an area of their own.
static void vm_map_ram_uses_blocks(struct ktest *t)
{
	struct page *pages[65];
	for (auto &pg : pages)
		pg = alloc_page(GFP_KERNEL);
	char *a = (char *)vm_map_ram(pages, 3, NUMA_NO_NODE, PAGE_KERNEL);
	char *b = (char *)vm_map_ram(pages + 3, 3, NUMA_NO_NODE, PAGE_KERNEL);
	KT_EXPECT(t, a && b);
	KT_EXPECT_EQ(t, b - a, 4 * P);
	for (int i = 0; i < 3; i++)
		KT_EXPECT(t, vmalloc_to_page(b + i * P) == pages[3 + i]);
	// Blocks are not areas.
	KT_EXPECT(t, vm_area_lookup(a) == nullptr);

	char *big = (char *)vm_map_ram(pages, 65, NUMA_NO_NODE, PAGE_KERNEL);
	KT_EXPECT(t, big != nullptr);
	if (big) {
		fill(big, 65 * P, 3);
		KT_EXPECT_EQ(t, ((u64 *)page_address(pages[64]))[0], (64 * P / 8) * 0x9e3779b97f4a7c15ULL + 3);
		vm_unmap_ram(big, 65);
	}
	vm_unmap_ram(a, 3);
	vm_unmap_ram(b, 3);
	KT_EXPECT(t, vmalloc_to_page(a) == nullptr);
	// Every stale alias is flushed.
	vm_unmap_aliases();
	for (auto &pg : pages)
		__free_page(pg);
}

// A device window: the PL031 real-time clock's identification registers.
static void ioremap_maps_a_device_window(struct ktest *t)
{
	constexpr phys_addr_t kRtc = 0x09010000;
	u8 *regs = (u8 *)__ioremap(kRtc, 0x1000, PROT_DEVICE_nGnRE);
	KT_EXPECT(t, regs != nullptr);
	if (!regs)
		return;
	KT_EXPECT(t, is_vmalloc_addr(regs));
	KT_EXPECT_EQ(t, READ_ONCE(*(volatile u32 *)(regs + 0xfe0)) & 0xff, 0x31);
	KT_EXPECT_EQ(t, READ_ONCE(*(volatile u32 *)(regs + 0xfe4)) & 0xff, 0x10);
	KT_EXPECT_EQ(t, READ_ONCE(*(volatile u32 *)(regs + 0xff0)) & 0xff, 0x0d);
	struct vm_kernel_area *area = vm_area_lookup(regs);
	KT_EXPECT(t, area && (area->flags & VMAREA_IOREMAP) && area->phys_base == kRtc);
	u64 entry = leaf_entry((unsigned long)regs);
	KT_EXPECT_EQ(t, entry & PTE_ADDR_MASK, kRtc);
	KT_EXPECT_EQ(t, entry & PTE_ATTRINDX_MASK, PTE_ATTRINDX(MT_DEVICE_nGnRE));
	__iounmap(regs);
	KT_EXPECT(t, vm_area_lookup(regs) == nullptr);

	// An offset inside the page is kept.
	u8 *id = (u8 *)__ioremap(kRtc + 0xfe0, 4, PROT_DEVICE_nGnRE);
	KT_EXPECT(t, id && ((unsigned long)id & ~PAGE_MASK) == 0xfe0);
	if (id) {
		KT_EXPECT_EQ(t, READ_ONCE(*(volatile u32 *)id) & 0xff, 0x31);
		__iounmap(id);
	}

	// I/O areas are aligned to their size's power of two.
	struct vm_kernel_area *a3 = vm_area_reserve_from(3UL << 20, VMAREA_IOREMAP, nullptr);
	// Far from everything else, where no table exists yet.
	unsigned long far = VMALLOC_START + (1UL << 40);
	struct vm_kernel_area *a1g = vm_area_reserve_range(1UL << 30, VMAREA_IOREMAP, far, far + (2UL << 30), nullptr);
	KT_EXPECT(t, a3 && a1g);
	if (a3 && a1g) {
		KT_EXPECT_EQ(t, (unsigned long)a3->addr % (4UL << 20), 0);
		KT_EXPECT_EQ(t, (unsigned long)a1g->addr % (512UL << 20), 0);
		// A whole aligned 512 MiB block is mapped with one block entry.
		KT_EXPECT_EQ(t, ioremap_map_range((unsigned long)a1g->addr, (unsigned long)a1g->addr + (512UL << 20),
		                                  0x20000000, PROT_DEVICE_nGnRE),
		             0);
		u64 block = leaf_entry((unsigned long)a1g->addr);
		KT_EXPECT(t, pte_is_block(block));
		KT_EXPECT_EQ(t, block & PTE_ADDR_MASK, 0x20000000);

		// Where a last-level table is already in place (from an earlier
		// mapping), the block is mapped with pages in it instead.
		unsigned long second = (unsigned long)a1g->addr + (512UL << 20);
		struct page *page = alloc_page(GFP_KERNEL);
		KT_EXPECT_EQ(t, kernel_range_map_pages(second, P, PAGE_KERNEL, &page), 1);
		unmap_kernel_range(second, P);
		__free_page(page);
		KT_EXPECT_EQ(t, ioremap_map_range(second, second + (512UL << 20), 0x10000000, PROT_DEVICE_nGnRE), 0);
		u64 last = leaf_entry(second + (512UL << 20) - P);
		KT_EXPECT_EQ(t, last & PTE_TYPE_MASK, PTE_TYPE_PAGE);
		KT_EXPECT_EQ(t, last & PTE_ADDR_MASK, 0x10000000 + (512UL << 20) - P);
		free_vm_area(a3);
		free_vm_area(a1g);
		KT_EXPECT_EQ(t, leaf_entry((unsigned long)a1g->addr), 0);
	}
}

// Permission changes on a vmalloc area, as the page tables show them.
static void set_memory_changes_vmalloc_entries(struct ktest *t)
{
	char *p = (char *)vmalloc(2 * P);
	if (!p) {
		ktest_fail(t, __FILE__, __LINE__, "no vmalloc area");
		return;
	}
	unsigned long a = (unsigned long)p;
	p[0] = 1;
	KT_EXPECT_EQ(t, arm64_memory_set_ro(a, 2), 0);
	for (int i = 0; i < 2; i++) {
		u64 e = leaf_entry(a + i * P);
		KT_EXPECT(t, (e & PTE_RDONLY) && !(e & PTE_WRITE) && (e & PTE_VALID));
	}
	char c = 5;
	KT_EXPECT_EQ(t, probe_kernel_write(p + P, &c, 1), -EFAULT);
	KT_EXPECT_EQ(t, probe_kernel_read(&c, p, 1), 0);
	KT_EXPECT_EQ(t, c, 1);

	KT_EXPECT_EQ(t, arm64_memory_set_rw(a, 2), 0);
	KT_EXPECT(t, !(leaf_entry(a) & PTE_RDONLY) && (leaf_entry(a) & PTE_WRITE));
	c = 6;
	KT_EXPECT_EQ(t, probe_kernel_write(p + P, &c, 1), 0);
	KT_EXPECT_EQ(t, p[P], 6);

	KT_EXPECT_EQ(t, set_memory_x(a, 1), 0);
	KT_EXPECT(t, !(leaf_entry(a) & PTE_PXN));
	KT_EXPECT(t, leaf_entry(a + P) & PTE_PXN);
	KT_EXPECT_EQ(t, set_memory_nx(a, 1), 0);
	KT_EXPECT(t, leaf_entry(a) & PTE_PXN);

	// Outside one vmalloc area: refused.
	char *q = (char *)vmalloc(P);
	KT_EXPECT_EQ(t, arm64_memory_set_ro(a, 4), -EINVAL);
	KT_EXPECT_EQ(t, arm64_memory_set_ro((unsigned long)lm_alias(_text), 1), -EINVAL);
	void *map = vmap(&((struct vm_kernel_area *)vm_area_lookup(p))->pages[0], 1, VMAREA_MAP, PAGE_KERNEL);
	KT_EXPECT_EQ(t, arm64_memory_set_ro((unsigned long)map, 1), -EINVAL);  // not made by vmalloc
	KT_EXPECT_EQ(t, arm64_memory_set_ro(a, 0), 0);
	vunmap(map);
	vfree(q);
	vfree(p);
}

// Kernel reads and writes that may fault return an error instead.
static void fault_safe_kernel_access(struct ktest *t)
{
	constexpr unsigned long kUnmapped = 0xffff7ffffff00000UL;
	u64 word = 0x1122334455667788ULL, out = 0;
	KT_EXPECT_EQ(t, probe_kernel_read(&out, &word, 8), 0);
	KT_EXPECT_EQ(t, out, word);
	KT_EXPECT_EQ(t, probe_kernel_read(&out, (void *)kUnmapped, 8), -EFAULT);
	KT_EXPECT_EQ(t, probe_kernel_write((void *)kUnmapped, &word, 8), -EFAULT);
	KT_EXPECT_EQ(t, probe_kernel_read(&out, (void *)8, 8), -EFAULT);

	char buf[16];
	const char *ten = "0123456789";
	KT_EXPECT_EQ(t, probe_kernel_read_string(buf, ten, 1), 1);
	KT_EXPECT_EQ(t, buf[0], '\0');
	KT_EXPECT_EQ(t, probe_kernel_read_string(buf, ten, 5), 5);
	KT_EXPECT_STREQ(t, buf, "0123");
	KT_EXPECT_EQ(t, probe_kernel_read_string(buf, ten, 16), 11);
	KT_EXPECT_STREQ(t, buf, ten);
	KT_EXPECT_EQ(t, probe_kernel_read_string(buf, ten, 0), 0);
	KT_EXPECT_EQ(t, probe_kernel_read_string(buf, (void *)kUnmapped, 8), -EFAULT);
	KT_EXPECT_EQ(t, buf[0], '\0');
}

// The /dev/kmem-style copies: areas read through their pages, gaps and
// guard pages as zeros.
static void vmalloc_range_copies(struct ktest *t)
{
	char *p = (char *)vmalloc(P);
	memset(p, 'v', P);
	char buf[32];
	KT_EXPECT_EQ(t, vmalloc_range_read(buf, p + P - 16, sizeof(buf)), (long)sizeof(buf));
	KT_EXPECT(t, memchr_inv(buf, 'v', 16) == nullptr);
	KT_EXPECT(t, memchr_inv(buf + 16, 0, 16) == nullptr);
	memset(buf, 'w', sizeof(buf));
	KT_EXPECT_EQ(t, vmalloc_range_write(buf, p + 8, 8), 8);
	KT_EXPECT(t, memchr_inv(p + 8, 'w', 8) == nullptr);
	KT_EXPECT_EQ(t, p[16], 'v');
	vfree(p);
}

// Freed areas stay in the range tree until enough pages are waiting; the
// purge then releases them together.
static void lazy_purge_threshold(struct ktest *t)
{
	KT_EXPECT_EQ(t, vmap_lazy_max_pages(), (unsigned long)fls(num_online_cpus()) * 512);
	// Start from an empty queue.
	void *d = vmalloc(P);
	vmap_force_purge_next();
	vfree(d);
	void *p = vmalloc(P);
	unsigned long a = (unsigned long)p;
	vfree(p);
	// Its range is still reserved (lazily freed), so a new area goes
	// elsewhere until a purge.
	void *q = vmalloc(P);
	KT_EXPECT(t, (unsigned long)q != a);
	vfree(q);
	vmap_force_purge_next();
	void *r = vmalloc(P);
	vfree(r);  // purges every waiting range
	struct vm_kernel_area *area = vm_area_reserve_range(P, 0, a, a + 2 * P, nullptr);
	KT_EXPECT(t, area && (unsigned long)area->addr == a);
	if (area)
		free_vm_area(area);
}

// Early mappings through the fixmap slots: device and normal memory, the
// four-page limit, running out of slots, and unmapping with the wrong size.
static void early_mappings_use_fixmap_slots(struct ktest *t)
{
	constexpr phys_addr_t kRtc = 0x09010000;
	u8 *id = (u8 *)early_ioremap(kRtc + 0xfe0, 4);
	KT_EXPECT(t, id != nullptr);
	if (id) {
		KT_EXPECT_EQ(t, (unsigned long)id & ~PAGE_MASK, 0xfe0);
		KT_EXPECT_EQ(t, READ_ONCE(*(volatile u32 *)id) & 0xff, 0x31);
		early_iounmap(id, 4);
	}

	static u64 marker = 0x0123456789abcdefULL;
	u64 *m = (u64 *)early_map_memory(__pa_symbol(&marker), sizeof(marker));
	KT_EXPECT(t, m && *m == marker);
	early_unmap(m, sizeof(marker));

	// Four pages from an unaligned address reach into a fifth.
	ktest_log::start();
	KT_EXPECT(t, early_map_memory(0x40000000 + 8, 4 * P) == nullptr);
	void *slots[7];
	for (auto &s : slots)
		s = early_map_memory(0x40000000, P);
	KT_EXPECT(t, early_map_memory(0x40000000, P) == nullptr);
	// A wrong size leaves the slot in use.
	early_unmap(slots[0], 2 * P);
	KT_EXPECT(t, early_map_memory(0x40000000, P) == nullptr);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("__early_ioremap(40000000, 00010000) not found slot"));
	KT_EXPECT(t, ktest_log::contains("size not consistent 00010000"));
	for (auto &s : slots)
		if (s)
			early_unmap(s, P);
	KT_EXPECT_EQ(t, early_mappings_leak_check(), 0);

	// Copies through successive mappings, across the slot size.
	static u8 source[300000];
	for (size_t i = 0; i < sizeof(source); i++)
		source[i] = (u8)(i * 7);
	static u8 copy[sizeof(source) - 10];
	early_copy_from_phys(copy, __pa_symbol(source) + 10, sizeof(copy));
	KT_EXPECT_EQ(t, memcmp(copy, source + 10, sizeof(copy)), 0);
}

// An area with its tables built ahead, and the checks of mapping a vmalloc
// area to user space.
static void prepared_tables_and_user_mapping_checks(struct ktest *t)
{
	u64 *ptes[3] = {};
	struct vm_kernel_area *area = alloc_vm_area(3 * P, ptes);
	KT_EXPECT(t, area && (area->flags & VMAREA_IOREMAP));
	if (area) {
		for (int i = 0; i < 3; i++) {
			KT_EXPECT(t, ptes[i] != nullptr);
			if (ptes[i])
				KT_EXPECT_EQ(t, *ptes[i], 0);
		}
		KT_EXPECT(t, ptes[1] == ptes[0] + 1);
		free_vm_area(area);
	}

	struct vm_area_struct vma = {};
	vma.vm_start = 0x400000;
	vma.vm_end = 0x400000 + 2 * P;
	char *plain = (char *)vmalloc(2 * P);
	char *user = (char *)vmalloc_user(2 * P);
	KT_EXPECT_EQ(t, remap_vmalloc_range(&vma, plain, 0), -EINVAL);
	KT_EXPECT_EQ(t, remap_vmalloc_range_partial(&vma, 0x400008, user, P), -EINVAL);
	KT_EXPECT_EQ(t, remap_vmalloc_range_partial(&vma, 0x400000, user + 8, P), -EINVAL);
	KT_EXPECT_EQ(t, remap_vmalloc_range(&vma, user, 1), -EINVAL);  // past the end
	vfree(plain);
	vfree(user);
}

KTEST_SUITE(vmalloc, "vmalloc",
	KTEST_CASE(prepared_tables_and_user_mapping_checks),
	KTEST_CASE(early_mappings_use_fixmap_slots),
	KTEST_CASE(vmalloc_maps_pages_and_a_guard),
	KTEST_CASE(vmalloc_sizes_and_failures),
	KTEST_CASE(large_area_page_array_is_vmalloc),
	KTEST_CASE(vmap_maps_caller_pages),
	KTEST_CASE(vm_map_ram_uses_blocks),
	KTEST_CASE(ioremap_maps_a_device_window),
	KTEST_CASE(set_memory_changes_vmalloc_entries),
	KTEST_CASE(fault_safe_kernel_access),
	KTEST_CASE(vmalloc_range_copies),
	KTEST_CASE(lazy_purge_threshold));
