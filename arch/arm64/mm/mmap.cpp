// The user mmap layout (where the search for free space starts, and in which
// direction) and the checks of /dev/mem: which physical ranges and frames it
// may read, write or map, and with which attributes.
#include <zorva/kernel.h>
#include <zorva/sched.h>
#include <zorva/resource.h>
#include <zorva/mm_types.h>
#include <zorva/memblock.h>
#include <zorva/memory_model.h>
#include <zorva/ioport.h>
#include <zorva/file.h>
#include <zorva/fcntl.h>
#include <zorva/start.h>
#include <zorva/random.h>
#include <asm/memory.h>
#include <asm/pgtable.h>
#include "internal.h"

namespace {

// The legacy layout searches bottom-up from a quarter of the user space.
constexpr unsigned long kUnmappedBase = TASK_SIZE / 4;
// The stack's own randomisation: up to 0x3fff pages.
constexpr unsigned long kStackRandomPad = 0x3fffUL << PAGE_SHIFT;
constexpr unsigned long kMinGap = 128UL << 20;
constexpr unsigned long kMaxGap = TASK_SIZE / 6 * 5;
constexpr phys_addr_t kPhysMask = (1ULL << 48) - 1;

bool mmap_is_legacy(unsigned long stack_limit)
{
	if (current->personality & ADDR_COMPAT_LAYOUT)
		return true;
	if (stack_limit == RLIM_INFINITY)
		return true;
	return sysctl_legacy_va_layout;
}

} // namespace

extern "C" {

unsigned long arm64_mmap_base_topdown(unsigned long random_factor, unsigned long stack_limit)
{
	unsigned long gap = stack_limit;
	unsigned long pad = kStackRandomPad + stack_guard_gap;
	// Limits close to infinity would wrap round.
	if (gap + pad > gap)
		gap += pad;
	gap = clamp(gap, kMinGap, kMaxGap);
	return ALIGN(TASK_SIZE - gap - random_factor, PAGE_SIZE);
}

unsigned long arm64_mmap_rnd(void)
{
	unsigned long rnd = 0;
	get_random_bytes(&rnd, sizeof(rnd));
	rnd &= (1UL << mmap_rnd_bits) - 1;
	return rnd << PAGE_SHIFT;
}

void arm64_mmap_layout(struct mm_struct *mm)
{
	unsigned long random_factor = 0;
	if (current->flags & PF_RANDOMIZE)
		random_factor = arm64_mmap_rnd();

	unsigned long stack_limit = task_rlimit(current, RLIMIT_STACK_SIZE);
	if (mmap_is_legacy(stack_limit)) {
		mm->map_base = kUnmappedBase + random_factor;
		mm->find_free_area = mmap_get_area_bottom_up;
	} else {
		mm->map_base = arm64_mmap_base_topdown(random_factor, stack_limit);
		mm->find_free_area = mmap_get_area_top_down;
	}
}

// ---- /dev/mem ----

bool arm64_devmem_range_valid(phys_addr_t phys, size_t size)
{
	return memblock_addr_is_mapped(phys) && memblock_contains_range(phys, size) &&
	       phys + size >= phys;
}

bool arm64_valid_phys_range(unsigned long pfn, size_t size)
{
	// The frame's address and the end of the range must fit in 48 bits;
	// checked before shifting, so that no large frame wraps round.
	if (pfn > (kPhysMask >> PAGE_SHIFT))
		return false;
	return size <= kPhysMask - PFN_PHYS(pfn);
}

bool arm64_devmem_pfn_allowed(unsigned long pfn)
{
	if (iomem_page_is_exclusive(PFN_PHYS(pfn)))
		return false;
	return !page_is_ram(pfn);
}

u64 phys_mem_access_prot(struct file *file, unsigned long pfn, unsigned long, u64 prot)
{
	const u64 xn = PTE_PXN | PTE_UXN;
	if (!pfn_valid(pfn))
		return (prot & ~PTE_ATTRINDX_MASK) | PTE_ATTRINDX(MT_DEVICE_nGnRnE) | xn;
	if (file->f_flags & O_SYNC)
		return (prot & ~PTE_ATTRINDX_MASK) | PTE_ATTRINDX(MT_NORMAL_NC) | xn;
	return prot;
}

}
