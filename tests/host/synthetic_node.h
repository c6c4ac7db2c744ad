// A synthetic stretch of memory for host tests of the page allocator: page
// descriptors for whole sections starting at a given frame, the section
// records with their page-block words, and the boot hand-over's way of
// freeing a range in the largest aligned blocks.
#pragma once

#include <vector>
#include <zorva/mmzone.h>
#include <zorva/memory_model.h>
#include <zorva/spinlock.h>

struct SyntheticSections {
	static constexpr unsigned kMaxSections = 4;
	unsigned long base;          // first frame, at a section boundary
	unsigned long frames;        // whole sections
	std::vector<page> pages;
	struct mem_section *root = new struct mem_section[SECTIONS_PER_ROOT]();
	unsigned long usemap[kMaxSections] = {};

	SyntheticSections(unsigned long base_pfn, unsigned long nr_frames)
		: base(base_pfn), frames(nr_frames), pages(nr_frames)
	{
	}
	~SyntheticSections() { delete[] root; }

	// Makes the sections present with a memory map and page-block words;
	// every page starts unmapped and in use, as before the hand-over.
	void install()
	{
		host_vmemmap = pages.data() - base;
		mem_section[0] = root;
		unsigned long first = pfn_to_section_nr(base);
		for (unsigned long s = 0; s < frames / PAGES_PER_SECTION; s++) {
			root[first + s].usemap = &usemap[s];
			root[first + s].section_mem_map = SECTION_MARKED_PRESENT | SECTION_HAS_MEM_MAP;
		}
		for (page &p : pages) {
			atomic_set(&p._mapcount, -1);
			set_page_count(&p, 1);
		}
	}
	void remove() { mem_section[0] = nullptr; }

	page *at(unsigned long offset) { return pfn_to_page(base + offset); }

	// Frees frames [from, to) (offsets) in the largest naturally aligned
	// blocks, as the boot hand-over does.
	void hand_over(unsigned long from, unsigned long to)
	{
		while (from < to) {
			unsigned int order = MAX_ORDER - 1;
			while (((base + from) & ((1UL << order) - 1)) || from + (1UL << order) > to)
				order--;
			for (unsigned long i = 1; i < (1UL << order); i++)
				set_page_count(at(from + i), 0);
			__free_pages(at(from), order);
			from += 1UL << order;
		}
	}
};

// A zone record with its lock and empty free lists.
inline void synthetic_zone_lists_init(struct zone *z)
{
	spin_lock_init(&z->lock);
	for (free_area &area : z->free_area)
		for (list_head &list : area.free_list)
			INIT_LIST_HEAD(&list);
}
