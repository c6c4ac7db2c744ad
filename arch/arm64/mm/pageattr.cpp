// Permissions of kernel memory, changed page entry by page entry. Only page
// mappings are changed (a block is never split while live), which is why
// the changes are limited to vmalloc areas; the linear map's valid bit is
// switched for the debug page allocator only.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/mm.h>
#include <zorva/mm_types.h>
#include <zorva/vmalloc.h>
#include <asm/pgtable.h>
#include <asm/set_memory.h>
#include <asm/sysreg.h>

namespace {

struct change_masks {
	u64 set, clear;
};

int change_entry(u64 *ptep, struct page *, unsigned long, void *data)
{
	auto masks = (const struct change_masks *)data;
	u64 entry = (READ_ONCE(*ptep) & ~masks->clear) | masks->set;
	WRITE_ONCE(*ptep, entry);
	if ((entry & PTE_VALID) && !(entry & PTE_USER)) {
		dsb(ishst);
		isb();
	}
	return 0;
}

} // namespace

extern "C" {

int arm64_change_range(unsigned long start, unsigned long size, u64 set_mask, u64 clear_mask)
{
	struct change_masks masks = {set_mask, clear_mask};
	int ret = apply_to_page_range(&init_mm, start, size, change_entry, &masks);
	flush_tlb_kernel_range(start, start + size);
	return ret;
}

int arm64_change_memory(unsigned long addr, int numpages, u64 set_mask, u64 clear_mask)
{
	if (numpages < 0)
		return -EINVAL;
	unsigned long start = addr;
	unsigned long size = PAGE_SIZE * (unsigned long)numpages;
	if (WARN_ON_ONCE(!PAGE_ALIGNED(addr)))
		start &= PAGE_MASK;
	unsigned long end = start + size;

	// Live block mappings cannot be split safely: only areas vmalloc made
	// out of pages.
	struct vm_kernel_area *area = vm_area_lookup((void *)addr);
	if (!area || end > (unsigned long)area->addr + area->size || !(area->flags & VMAREA_ALLOC))
		return -EINVAL;
	if (!numpages)
		return 0;
	return arm64_change_range(start, size, set_mask, clear_mask);
}

int arm64_memory_set_ro(unsigned long addr, int numpages)
{
	return arm64_change_memory(addr, numpages, PTE_RDONLY, PTE_WRITE);
}

int arm64_memory_set_rw(unsigned long addr, int numpages)
{
	return arm64_change_memory(addr, numpages, PTE_WRITE, PTE_RDONLY);
}

int set_memory_nx(unsigned long addr, int numpages) { return arm64_change_memory(addr, numpages, PTE_PXN, 0); }

int set_memory_x(unsigned long addr, int numpages) { return arm64_change_memory(addr, numpages, 0, PTE_PXN); }

int arm64_memory_set_valid(unsigned long addr, int numpages, int enable)
{
	unsigned long size = PAGE_SIZE * (unsigned long)numpages;
	if (enable)
		return arm64_change_range(addr, size, PTE_VALID, 0);
	return arm64_change_range(addr, size, 0, PTE_VALID);
}

}
