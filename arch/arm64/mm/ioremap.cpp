// Device mappings: a physical range that is not RAM mapped into a vmalloc
// area with the caller's attributes, and cacheable mappings of RAM.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/vmalloc.h>
#include <zorva/memory_model.h>
#include <zorva/io.h>
#include <asm/io.h>
#include <asm/memory.h>
#include <asm/pgtable.h>

extern "C" {

void *arm64_ioremap_caller(phys_addr_t phys, size_t size, u64 prot, const void *caller)
{
	phys_addr_t offset = phys & ~PAGE_MASK;
	phys &= PAGE_MASK;
	// A size so large that the offset wraps it round is a wrapping range.
	if (size + offset < size)
		return nullptr;
	size = ALIGN(size + offset, PAGE_SIZE);
	phys_addr_t last = phys + size - 1;
	if (!size || last < phys || (last >> 48))
		return nullptr;

	// RAM is reached through the linear map, with its attributes.
	if (WARN_ON(pfn_valid(PHYS_PFN(phys))))
		return nullptr;

	struct vm_kernel_area *area = vm_area_reserve_from(size, VMAREA_IOREMAP, caller);
	if (!area)
		return nullptr;
	unsigned long addr = (unsigned long)area->addr;
	area->phys_base = phys;
	if (ioremap_map_range(addr, addr + size, phys, prot)) {
		vunmap((void *)addr);
		return nullptr;
	}
	return (void *)(addr + offset);
}

void *__ioremap(phys_addr_t phys, size_t size, u64 prot)
{
	return arm64_ioremap_caller(phys, size, prot, __builtin_return_address(0));
}

void __iounmap(volatile void *io_addr)
{
	unsigned long addr = (unsigned long)io_addr & PAGE_MASK;
	// Only addresses that can be an I/O mapping's area.
	if (addr >= VMALLOC_START && addr <= VMALLOC_END)
		vunmap((void *)addr);
}

void *ioremap_cache(phys_addr_t phys, size_t size)
{
	if (pfn_valid(PHYS_PFN(phys)))
		return (void *)__phys_to_virt(phys);
	return arm64_ioremap_caller(phys, size, PROT_NORMAL, __builtin_return_address(0));
}

}
