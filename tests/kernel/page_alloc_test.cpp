// The page allocator on the machine's own zones (a -m 512M machine): every
// order allocated until the fast path refuses and freed again with the free
// lists back where they were, the stop at the low watermark, zeroed and
// compound blocks, and the per-CPU lists.
#include "ktest.h"
#include <zorva/gfp.h>
#include <zorva/mmzone.h>
#include <zorva/vmstat.h>
#include <zorva/string.h>
#include "../../mm/page_alloc_internal.h"

namespace {

// The exact checks below run on the shared boot sets: every single page
// goes straight to and from the buddy lists and every counter change is
// folded at once. The zones get sets of their own again afterwards.
struct boot_sets_scope {
	bool had_own[MAX_NUMNODES][MAX_NR_ZONES] = {};
	boot_sets_scope()
	{
		for_each_populated_zone_do([this](struct zone *zone) {
			if (zone->pageset == &boot_pcp_set)
				return;
			had_own[zone->node][zone_idx(zone)] = true;
			pcp_drain_zone(smp_processor_id(), zone);
			zone_pcp_sets_release(zone);
		});
	}
	~boot_sets_scope()
	{
		for_each_populated_zone_do([this](struct zone *zone) {
			if (had_own[zone->node][zone_idx(zone)])
				zone_pcp_sets_setup(zone);
		});
	}
};

struct zone *first_zone_with_pages()
{
	for (struct zone &zone : NODE_DATA(0)->node_zones)
		if (zone_counter_read(&zone, NR_FREE_PAGES))
			return &zone;
	return nullptr;
}

// nr_free of every order of every zone of node 0.
void free_lists_snapshot(unsigned long (*out)[MAX_ORDER])
{
	for (int z = 0; z < MAX_NR_ZONES; z++)
		for (int o = 0; o < MAX_ORDER; o++)
			out[z][o] = NODE_DATA(0)->node_zones[z].free_area[o].nr_free;
}

void every_order_until_refused_and_back(struct ktest *t)
{
	KT_EXPECT(t, NODE_DATA(0) != nullptr);
	if (!NODE_DATA(0))
		return;
	boot_sets_scope boot_sets;
	unsigned long before[MAX_NR_ZONES][MAX_ORDER], after[MAX_NR_ZONES][MAX_ORDER];
	unsigned long free_before = global_zone_counter_read(NR_FREE_PAGES);
	free_lists_snapshot(before);

	for (unsigned int order = 0; order < MAX_ORDER; order++) {
		// Blocks of this order, each holding the list of the next batch
		// in its first word, so that any number fits.
		struct page *chain = nullptr;
		unsigned long count = 0;
		while (struct page *page = __alloc_pages_nodemask(__GFP_MOVABLE, order, 0, nullptr)) {
			KT_EXPECT_EQ(t, page_to_pfn(page) & ((1UL << order) - 1), 0);
			KT_EXPECT_EQ(t, page_ref_count(page), 1);
			*(struct page **)page_address(page) = chain;
			chain = page;
			count++;
		}
		// The walk stops once every zone is at its low watermark.
		unsigned long free_now = global_zone_counter_read(NR_FREE_PAGES);
		KT_EXPECT_EQ(t, free_before - free_now, count << order);
		if (order == 0)
			KT_EXPECT(t, count > 0);
		while (chain) {
			struct page *next = *(struct page **)page_address(chain);
			__free_pages(chain, order);
			chain = next;
		}
		KT_EXPECT_EQ(t, global_zone_counter_read(NR_FREE_PAGES), free_before);
		free_lists_snapshot(after);
		for (int z = 0; z < MAX_NR_ZONES; z++)
			for (int o = 0; o < MAX_ORDER; o++)
				if (after[z][o] != before[z][o])
					ktest_fail(t, __FILE__, __LINE__, "order %u: zone %d order %d: %lu != %lu",
					           order, z, o, after[z][o], before[z][o]);
	}
}

void order0_stops_exactly_at_the_low_watermark(struct ktest *t)
{
	boot_sets_scope boot_sets;
	struct zone *zone = first_zone_with_pages();
	KT_EXPECT(t, zone != nullptr);
	if (!zone)
		return;
	// The watermarks' initcall (this boot does not run initcalls yet).
	watermark_boot_init();
	KT_EXPECT(t, min_free_kbytes >= 128);
	KT_EXPECT(t, min_wmark_pages(zone) > 0);
	KT_EXPECT(t, low_wmark_pages(zone) > min_wmark_pages(zone));
	KT_EXPECT(t, high_wmark_pages(zone) > low_wmark_pages(zone));
	gfp_t gfp = zone_idx(zone) == ZONE_DMA ? GFP_DMA : GFP_KERNEL;
	struct page *chain = nullptr;
	while (struct page *page = __alloc_pages_nodemask(gfp | __GFP_THISNODE, 0, 0, nullptr)) {
		*(struct page **)page_address(page) = chain;
		chain = page;
	}
	KT_EXPECT_EQ(t, zone_counter_read(zone, NR_FREE_PAGES),
	             low_wmark_pages(zone) + zone->lowmem_reserve[zone_idx(zone)]);
	while (chain) {
		struct page *next = *(struct page **)page_address(chain);
		__free_pages(chain, 0);
		chain = next;
	}
}

void zeroed_and_compound_blocks(struct ktest *t)
{
	boot_sets_scope boot_sets;
	struct page *page = __alloc_pages_nodemask(GFP_KERNEL, 2, 0, nullptr);
	KT_EXPECT(t, page != nullptr);
	if (!page)
		return;
	memset(page_address(page), 0xa5, 4 * PAGE_SIZE);
	__free_pages(page, 2);
	// The same block comes back first: it went to the head of its list.
	page = __alloc_pages_nodemask(GFP_KERNEL | __GFP_ZERO | __GFP_COMP, 2, 0, nullptr);
	KT_EXPECT(t, page != nullptr);
	if (!page)
		return;
	const u8 *bytes = (const u8 *)page_address(page);
	unsigned long nonzero = 0;
	for (unsigned long i = 0; i < 4 * PAGE_SIZE; i++)
		nonzero += bytes[i] != 0;
	KT_EXPECT_EQ(t, nonzero, 0);
	KT_EXPECT(t, PageHead(page));
	KT_EXPECT(t, compound_head(page + 3) == page);
	KT_EXPECT_EQ(t, compound_order(page), 2);
	unsigned long free = global_zone_counter_read(NR_FREE_PAGES);
	__free_pages(page, 2);
	KT_EXPECT_EQ(t, global_zone_counter_read(NR_FREE_PAGES), free + 4);
}

void single_pages_pass_the_per_cpu_lists(struct ktest *t)
{
	struct page *page = __alloc_pages_nodemask(GFP_KERNEL, 0, 0, nullptr);
	KT_EXPECT(t, page != nullptr);
	if (!page)
		return;
	struct zone *zone = page_zone(page);
	struct per_cpu_pages *pcp = &this_cpu_ptr(zone->pageset)->pcp;
	int count = pcp->count;
	unsigned long free = zone_counter_read(zone, NR_FREE_PAGES);
	__free_pages(page, 0);
	if (zone->pageset == &boot_pcp_set) {
		// The boot sets hand every page straight back.
		KT_EXPECT_EQ(t, pcp->count, 0);
		KT_EXPECT_EQ(t, zone_counter_read(zone, NR_FREE_PAGES), free + 1);
	} else {
		KT_EXPECT(t, pcp->count == count + 1 || pcp->count == count + 1 - pcp->batch);
	}
}

} // namespace

KTEST_SUITE(page_alloc, "page_alloc",
	KTEST_CASE(every_order_until_refused_and_back),
	KTEST_CASE(order0_stops_exactly_at_the_low_watermark),
	KTEST_CASE(zeroed_and_compound_blocks),
	KTEST_CASE(single_pages_pass_the_per_cpu_lists));
