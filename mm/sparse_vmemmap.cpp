// Backing for the virtual memory map: the descriptors of a present section
// occupy 1 MiB of the map, which is mapped with 64 KiB pages allocated on
// the section's node, installing the kernel page tables it needs on the way.
#include <zorva/memblock.h>
#include <zorva/slab.h>
#include <zorva/gfp.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/topology.h>
#include <asm/memory.h>
#include <asm/pgtable.h>
#include <asm/sysreg.h>
#include "internal.h"

namespace {

// Entries are written once, from empty, while nothing else walks this part
// of the tables; the barriers make the new entry visible to the table
// walker before the next access through it.
void entry_install(u64 *slot, u64 value)
{
	WRITE_ONCE(*slot, value);
	dsb(ishst);
	isb();
}

// The next-level table an entry points to, allocating and installing an
// empty one when the entry is empty; null when that fails.
u64 *table_populate(u64 *slot, int nid)
{
	u64 entry = READ_ONCE(*slot);
	if (!entry) {
		void *table = vmemmap_block_alloc(PAGE_SIZE, nid);
		if (!table)
			return nullptr;
		entry = __pa(table) | PTE_TYPE_TABLE;
		entry_install(slot, entry);
	}
	return (u64 *)__va(pte_phys(entry));
}

// The last-level entry that maps addr, with every table above it present;
// null when a table could not be allocated. A block entry already maps the
// address and is returned as it is.
u64 *leaf_entry_populate(unsigned long addr, int nid)
{
	u64 *pmd_table = table_populate(&swapper_pg_dir[pgd_index(addr)], nid);
	if (!pmd_table)
		return nullptr;
	u64 *pmd = &pmd_table[pmd_index(addr)];
	if (pte_is_block(READ_ONCE(*pmd)))
		return pmd;
	u64 *pte_table = table_populate(pmd, nid);
	if (!pte_table)
		return nullptr;
	return &pte_table[pte_index(addr)];
}

// Warns when the memory behind a stretch of the map is far from its node.
void backing_verify(u64 entry, int nid, unsigned long start, unsigned long end)
{
	int actual = boot_pfn_node(PHYS_PFN(pte_phys(entry)));
	if (node_distance(actual, nid) > 10)
		pr_warn("[%lx-%lx] potential offnode page_structs\n", start, end - 1);
}

} // namespace

extern "C" {

// A buffer set aside for map pages; none is set on this architecture.
void *vmemmap_buf;
void *vmemmap_buf_end;

void *vmemmap_block_alloc(unsigned long size, int nid)
{
	if (slab_ready()) {
		gfp_t gfp = GFP_KERNEL | __GFP_ZERO | __GFP_RETRY_MAYFAIL;
		unsigned int order = size > PAGE_SIZE ? (unsigned int)ilog2(size - 1) + 1 - PAGE_SHIFT : 0;
		if (nid == NUMA_NO_NODE)
			nid = numa_node_id();
		struct page *page = __alloc_pages_nodemask(gfp, order, nid, nullptr);
		return page ? page_address(page) : nullptr;
	}
	return memblock_virt_alloc_try_nid(size, size, 0, BOOTMEM_ALLOC_ACCESSIBLE, nid);
}

void *vmemmap_buffer_alloc(unsigned long size, int nid)
{
	if (vmemmap_buf) {
		auto ptr = ALIGN((unsigned long)vmemmap_buf, size);
		if (ptr >= (unsigned long)vmemmap_buf && ptr <= (unsigned long)vmemmap_buf_end &&
		    size <= (unsigned long)vmemmap_buf_end - ptr) {
			vmemmap_buf = (void *)(ptr + size);
			return (void *)ptr;
		}
	}
	return vmemmap_block_alloc(size, nid);
}

int memmap_range_populate(unsigned long start, unsigned long end, int nid)
{
	for (unsigned long addr = start; addr < end; addr += PAGE_SIZE) {
		u64 *leaf = leaf_entry_populate(addr, nid);
		if (!leaf)
			return -ENOMEM;
		u64 entry = READ_ONCE(*leaf);
		if (!entry) {
			void *page = vmemmap_buffer_alloc(PAGE_SIZE, nid);
			if (!page)
				return -ENOMEM;
			// Normal read-write data, never executable; not global when
			// the kernel is unmapped while user space runs.
			entry = __pa(page) | PAGE_KERNEL;
			entry_install(leaf, entry);
		}
		backing_verify(entry, nid, addr, addr + PAGE_SIZE);
	}
	return 0;
}

struct page *memmap_section_populate(unsigned long section_nr, int nid)
{
	struct page *map = pfn_to_page(section_nr_to_pfn(section_nr));
	unsigned long start = (unsigned long)map;
	unsigned long end = (unsigned long)(map + PAGES_PER_SECTION);
	if (memmap_range_populate(start, end, nid))
		return nullptr;
	return map;
}

} // extern "C"
