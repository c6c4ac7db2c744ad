// The memory set-up of this boot: every frame of memory has a descriptor in
// the memory map whose node and zone are those of the zone spanning it, the
// zones add up to their nodes, the managed counts to totalram_pages, and the
// frames of reserved regions stayed out of the page allocator. Suites for
// boots of their own: the Movable zone that "kernelcore=" or "movablecore="
// asked for ("mmboot_movable", the expected size in
// "ktest_movable_pages=<pages>"), and regions reserved by the device tree
// ("mmboot_rmem", see boot-rmem.sh).
#include "ktest.h"
#include <asm/sections.h>
#include <zorva/mmzone.h>
#include <zorva/memblock.h>
#include <zorva/kstrtox.h>
#include <zorva/start.h>
#include <zorva/init.h>
#include <zorva/mm.h>
#include <asm/memory.h>

namespace {

// Each valid frame's descriptor against the zone that spans it.
void descriptors_match_their_zones(struct ktest *t)
{
	unsigned long checked = 0;
	for_each_online_node(nid) {
		pg_data_t *pgdat = NODE_DATA(nid);
		KT_EXPECT_EQ(t, pgdat->node_id, nid);
		unsigned long present = 0, spanned = 0;
		for (int j = 0; j < MAX_NR_ZONES; j++) {
			struct zone *zone = &pgdat->node_zones[j];
			present += zone->present_pages;
			spanned += zone->spanned_pages;
			KT_EXPECT(t, zone->present_pages <= zone->spanned_pages);
			unsigned long valid = 0;
			for (unsigned long pfn = zone->start_pfn; pfn < zone_end_pfn(zone); pfn++) {
				if (!pfn_valid(pfn))
					continue;
				valid++;
				struct page *page = pfn_to_page(pfn);
				if (page_to_nid(page) != nid || page_zonenum(page) != j) {
					ktest_fail(t, __FILE__, __LINE__, "frame %#lx: node %d zone %d, spanned by %d/%d",
					           pfn, page_to_nid(page), page_zonenum(page), nid, j);
					return;
				}
				KT_EXPECT(t, valid_section(__pfn_to_section(pfn)));
			}
			KT_EXPECT_EQ(t, valid, zone->present_pages);
			checked += valid;
		}
		KT_EXPECT_EQ(t, present, pgdat->node_present_pages);
		KT_EXPECT(t, spanned <= pgdat->node_spanned_pages);
		KT_EXPECT(t, node_state(nid, N_MEMORY) == (present != 0));
	}
	KT_EXPECT_EQ(t, checked, memblock_memory_total() >> PAGE_SHIFT);
}

void managed_pages_add_up(struct ktest *t)
{
	unsigned long managed = 0;
	for_each_online_node(nid)
		for (const struct zone &zone : NODE_DATA(nid)->node_zones) {
			KT_EXPECT(t, zone.managed_pages <= zone.present_pages);
			managed += zone.managed_pages;
		}
	KT_EXPECT_EQ(t, managed, totalram_pages);
	KT_EXPECT(t, totalram_pages > 0);
}

// Frames wholly inside [start, end) that are reserved and not free; how
// many there were, -1 after a failure (reported).
long check_reserved(struct ktest *t, u64 start, u64 end)
{
	long frames = 0;
	for (unsigned long pfn = PFN_UP(start); pfn < PFN_DOWN(end); pfn++) {
		if (!pfn_valid(pfn))
			continue;
		struct page *page = pfn_to_page(pfn);
		if (!PageReserved(page) || PageBuddy(page) || page_ref_count(page) != 1) {
			ktest_fail(t, __FILE__, __LINE__,
			           "frame %#lx of [%#llx, %#llx): reserved %d, free %d, count %d", pfn, start,
			           end, PageReserved(page), PageBuddy(page), page_ref_count(page));
			return -1;
		}
		frames++;
	}
	return frames;
}

void reserved_regions_stay_reserved(struct ktest *t)
{
	u64 i;
	phys_addr_t start, last;
	long frames = 0;
	for_each_memblock_reserved(i, &start, &last) {
		long n = check_reserved(t, start, last + 1);
		if (n < 0)
			return;
		frames += n;
	}
	// At least the kernel image is reserved, but for the leak detector's
	// early log, which goes back once the log ends.
	long log_frames = (long)((__kmemleak_log_end - __kmemleak_log_start) >> PAGE_SHIFT);
	KT_EXPECT(t, frames >= (long)((_end - _text) >> PAGE_SHIFT) - log_frames);
	KT_EXPECT(t, PageReserved(virt_to_page(_text)));
}

KTEST_SUITE(mm_boot, "mm_boot",
	KTEST_CASE(descriptors_match_their_zones),
	KTEST_CASE(managed_pages_add_up),
	KTEST_CASE(reserved_regions_stay_reserved));

// "ktest_movable_pages=<n>": the Movable zone's expected size on node 0.
unsigned long expected_movable_pages()
{
	const char *p = strstr(cmdline_saved, "ktest_movable_pages=");
	return p ? simple_strtoul(p + strlen("ktest_movable_pages="), nullptr, 0) : 0;
}

void movable_zone_has_the_asked_size(struct ktest *t)
{
	const struct zone *movable = &NODE_DATA(0)->node_zones[ZONE_MOVABLE];
	KT_EXPECT(t, expected_movable_pages() != 0);
	KT_EXPECT_EQ(t, movable->present_pages, expected_movable_pages());
	KT_EXPECT_EQ(t, movable->start_pfn % pageblock_nr_pages, 0);
	// The zones below end where it starts.
	for (int j = 0; j < ZONE_MOVABLE; j++) {
		const struct zone *zone = &NODE_DATA(0)->node_zones[j];
		if (zone->spanned_pages)
			KT_EXPECT(t, zone_end_pfn(zone) <= movable->start_pfn);
	}
}

// Kernel allocations never come from the Movable zone, so its page blocks
// keep the type the set-up gave every block.
void movable_zone_blocks_are_movable(struct ktest *t)
{
	const struct zone *movable = &NODE_DATA(0)->node_zones[ZONE_MOVABLE];
	unsigned long blocks = 0;
	for (unsigned long pfn = movable->start_pfn; pfn < zone_end_pfn(movable);
	     pfn += pageblock_nr_pages) {
		if (!pfn_valid(pfn))
			continue;
		KT_EXPECT_EQ(t, get_pfnblock_migratetype(pfn_to_page(pfn), pfn), MIGRATE_MOVABLE);
		blocks++;
	}
	KT_EXPECT_EQ(t, blocks, expected_movable_pages() / pageblock_nr_pages);
	KT_EXPECT(t, movable->managed_pages > 0);
}

KTEST_SUITE(mmboot_movable, "mmboot_movable",
	KTEST_CASE(movable_zone_has_the_asked_size),
	KTEST_CASE(movable_zone_blocks_are_movable));

// The ranges boot-rmem.sh adds to the device tree: a memory reservation
// block entry and a /reserved-memory node, with free memory around both.
constexpr u64 kMemreserve = 0x58000000, kMemreserveSize = 0x30000;
constexpr u64 kCarveout = 0x59000000, kCarveoutSize = 0x120000;

void tree_reservations_stay_reserved(struct ktest *t)
{
	KT_EXPECT_EQ(t, check_reserved(t, kMemreserve, kMemreserve + kMemreserveSize), 3);
	KT_EXPECT_EQ(t, check_reserved(t, kCarveout, kCarveout + kCarveoutSize), 18);
	// Their neighbours went to the page allocator.
	const u64 neighbours[] = {kMemreserve - PAGE_SIZE, kMemreserve + kMemreserveSize,
	                          kCarveout - PAGE_SIZE, kCarveout + kCarveoutSize};
	for (u64 addr : neighbours)
		KT_EXPECT(t, !PageReserved(pfn_to_page(PHYS_PFN(addr))));
}

KTEST_SUITE(mmboot_rmem, "mmboot_rmem",
	KTEST_CASE(tree_reservations_stay_reserved));

} // namespace
