// The sparse memory model: memory is described in sections of 1 GiB, and
// only sections that exist get a record, a page-block flag word ("usemap")
// and backing for their part of the memory map.
#include <zorva/memblock.h>
#include <zorva/slab.h>
#include <zorva/bug.h>
#include <zorva/panic.h>
#include <zorva/init.h>
#include <asm/memory.h>
#include "internal.h"

namespace {

// Frames at and above this have no section number.
constexpr unsigned long kMaxSectionPfn = 1UL << (MAX_PHYSMEM_BITS - PAGE_SHIFT);
constexpr size_t kSectionTableSize = SECTIONS_PER_ROOT * sizeof(struct mem_section);
// One 64-bit word holds the flags of a section's two page blocks.
constexpr size_t kUsemapSize = sizeof(unsigned long);
static_assert(PAGES_PER_SECTION / pageblock_nr_pages * 4 <= 8 * kUsemapSize,
              "a section's page-block flags fit one word");

int section_nid(const struct mem_section *ms)
{
	return (int)(ms->section_mem_map >> SECTION_NID_SHIFT);
}

void section_mark_present(struct mem_section *ms, unsigned long nr)
{
	if ((long)nr > highest_present_section)
		highest_present_section = (int)nr;
	ms->section_mem_map |= SECTION_MARKED_PRESENT;
}

// The first present section at or after nr, or -1.
long next_present_section(unsigned long nr)
{
	for (; (long)nr <= highest_present_section; nr++)
		if (present_section(__nr_to_section(nr)))
			return (long)nr;
	return -1;
}

#define for_each_present_section(nr)                                           \
	for (long nr = next_present_section(0); nr >= 0; nr = next_present_section((unsigned long)nr + 1))

// The map value kept in a section record: the address of descriptor 0 of
// the model, so that a frame's descriptor is this plus its number.
unsigned long section_map_encode(struct page *map, unsigned long nr)
{
	return (unsigned long)(map - section_nr_to_pfn(nr));
}

// Gives each present section of [begin, end) (all on node nid, count of
// them) the next word of one allocation on that node.
void __init usemaps_alloc_run(unsigned long **usemap_map, unsigned long begin, unsigned long end,
                              unsigned long count, int nid)
{
	auto *usemap = (unsigned long *)memblock_virt_alloc_try_nid_nopanic(
		count * kUsemapSize, 0, 0, BOOTMEM_ALLOC_ACCESSIBLE, nid);
	if (!usemap) {
		pr_warn("%s: allocation failed\n", "sparse_early_usemaps_alloc_node");
		return;
	}
	for (unsigned long nr = begin; nr < end; nr++) {
		if (!present_section(__nr_to_section(nr)))
			continue;
		usemap_map[nr] = usemap;
		usemap += kUsemapSize / sizeof(*usemap);
	}
}

// One allocation per run of present sections of the same node, so that the
// words of neighbouring sections share cache lines.
void __init usemaps_alloc(unsigned long **usemap_map)
{
	long begin = next_present_section(0);
	if (begin < 0)
		return;
	int begin_nid = section_nid(__nr_to_section(begin));
	unsigned long count = 1;
	for (long nr = next_present_section(begin + 1); nr >= 0;
	     nr = next_present_section(nr + 1)) {
		int nid = section_nid(__nr_to_section(nr));
		if (nid == begin_nid) {
			count++;
			continue;
		}
		usemaps_alloc_run(usemap_map, begin, nr, count, begin_nid);
		begin = nr;
		begin_nid = nid;
		count = 1;
	}
	usemaps_alloc_run(usemap_map, begin, highest_present_section + 1, count, begin_nid);
}

} // namespace

extern "C" {

struct mem_section *section_table_alloc(int nid)
{
	if (slab_ready())
		return (struct mem_section *)kzalloc_node(kSectionTableSize, GFP_KERNEL, nid);
	return (struct mem_section *)memblock_virt_alloc_try_nid(kSectionTableSize, 0, 0,
	                                                         BOOTMEM_ALLOC_ACCESSIBLE, nid);
}

void memmodel_limits_check(unsigned long *start_pfn, unsigned long *end_pfn)
{
	if (*start_pfn > kMaxSectionPfn) {
		mminit_dprintk(MMINIT_WARNING, "pfnvalidation",
		               "Start of range %lu -> %lu exceeds SPARSEMEM max %lu\n", *start_pfn,
		               *end_pfn, kMaxSectionPfn);
		WARN_ON_ONCE(1);
		*start_pfn = kMaxSectionPfn;
		*end_pfn = kMaxSectionPfn;
	} else if (*end_pfn > kMaxSectionPfn) {
		mminit_dprintk(MMINIT_WARNING, "pfnvalidation",
		               "End of range %lu -> %lu exceeds SPARSEMEM max %lu\n", *start_pfn,
		               *end_pfn, kMaxSectionPfn);
		WARN_ON_ONCE(1);
		*end_pfn = kMaxSectionPfn;
	}
}

void __init sections_mark_present(int nid, unsigned long start_pfn, unsigned long end_pfn)
{
	start_pfn &= ~(PAGES_PER_SECTION - 1);
	memmodel_limits_check(&start_pfn, &end_pfn);
	for (unsigned long pfn = start_pfn; pfn < end_pfn; pfn += PAGES_PER_SECTION) {
		unsigned long nr = pfn_to_section_nr(pfn);
		unsigned long root = nr / SECTIONS_PER_ROOT;
		if (!mem_section[root]) {
			mem_section[root] = section_table_alloc(nid);
			if (!mem_section[root])
				continue;
		}
		struct mem_section *ms = __nr_to_section(nr);
		// The first range to reach a section decides its node.
		if (!ms->section_mem_map) {
			ms->section_mem_map = ((unsigned long)nid << SECTION_NID_SHIFT) | SECTION_IS_ONLINE;
			section_mark_present(ms, nr);
		}
	}
}

void __init sparse_maps_setup(void)
{
	const size_t map_size = NR_MEM_SECTIONS * sizeof(unsigned long *);
	auto **usemap_map = (unsigned long **)memblock_virt_alloc_try_nid_nopanic(
		map_size, 0, 0, BOOTMEM_ALLOC_ACCESSIBLE, NUMA_NO_NODE);
	if (!usemap_map)
		panic("can not allocate usemap_map\n");

	usemaps_alloc(usemap_map);

	for_each_present_section(nr) {
		unsigned long *usemap = usemap_map[nr];
		if (!usemap)
			continue;
		struct mem_section *ms = __nr_to_section(nr);
		struct page *map = memmap_section_populate(nr, section_nid(ms));
		if (!map) {
			pr_err("%s: sparsemem memory map backing failed some memory will not be available\n",
			       "sparse_early_mem_map_alloc");
			ms->section_mem_map = 0;
			continue;
		}
		ms->section_mem_map &= ~SECTION_MAP_MASK;
		ms->section_mem_map |= section_map_encode(map, nr) | SECTION_HAS_MEM_MAP;
		ms->usemap = usemap;
	}

	__memblock_free_early(__pa(usemap_map), map_size);
}

} // extern "C"
