// The memory map: one page descriptor per frame in one virtually contiguous
// array, so that frame numbers and descriptors convert by an addition. Only
// the parts describing present memory sections are backed. Sections of 1 GiB
// carry a present/online state and the page-block flag word ("usemap").
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <asm/memory.h>

struct page;

// Bits of mem_section::section_mem_map.
#define SECTION_MARKED_PRESENT (1UL << 0)
#define SECTION_HAS_MEM_MAP (1UL << 1)
#define SECTION_IS_ONLINE (1UL << 2)
#define SECTION_MAP_LAST_BIT (1UL << 3)
#define SECTION_MAP_MASK (~(SECTION_MAP_LAST_BIT - 1))
#define SECTION_NID_SHIFT 3

struct mem_section {
	unsigned long section_mem_map;
	unsigned long *usemap;
};

__BEGIN_C
// 64 roots of 4096 section records each, allocated on first use.
extern struct mem_section *mem_section[64];
extern int highest_present_section;
#ifdef TALVEK_HOST
// Host tests place the memory map in an array of their own.
extern struct page *host_vmemmap;
#endif
__END_C

#ifdef TALVEK_HOST
#define vmemmap host_vmemmap
#else
// The map's first entry describes the frame at the start of RAM.
#define vmemmap ((struct page *)VMEMMAP_START - ((u64)memstart_addr >> PAGE_SHIFT))
#endif

#define pfn_to_page(pfn) (vmemmap + (pfn))
#define page_to_pfn(page) ((unsigned long)((page) - vmemmap))
#define PFN_PHYS(pfn) ((phys_addr_t)(pfn) << PAGE_SHIFT)
#define PHYS_PFN(phys) ((unsigned long)((phys) >> PAGE_SHIFT))
#define PFN_UP(x) (((x) + PAGE_SIZE - 1) >> PAGE_SHIFT)
#define PFN_DOWN(x) ((x) >> PAGE_SHIFT)
#define page_address(page) ((void *)__va(PFN_PHYS(page_to_pfn(page))))
#define virt_to_pfn(addr) PHYS_PFN(__pa(addr))

static inline struct mem_section *__nr_to_section(unsigned long nr)
{
	struct mem_section *root = mem_section[nr / 4096];
	return root ? &root[nr % 4096] : nullptr;
}
static inline unsigned long pfn_to_section_nr(unsigned long pfn) { return pfn >> 14; }
static inline unsigned long section_nr_to_pfn(unsigned long nr) { return nr << 14; }
static inline struct mem_section *__pfn_to_section(unsigned long pfn)
{
	return __nr_to_section(pfn_to_section_nr(pfn));
}
static inline bool present_section(const struct mem_section *s)
{
	return s && (s->section_mem_map & SECTION_MARKED_PRESENT);
}
static inline bool valid_section(const struct mem_section *s)
{
	return s && (s->section_mem_map & SECTION_HAS_MEM_MAP);
}
