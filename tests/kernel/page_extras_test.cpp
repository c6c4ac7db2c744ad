// The page allocator's smaller services on the real allocator of this boot:
// exact-size allocations, page fragments, the free-block test, the memory
// queries and report, the VM counters against the free lists, and a boot
// hash table sized from a given memory size.
#include "ktest.h"
#include <zorva/sprintf.h>
#include "log_capture.h"
#include <zorva/mm.h>
#include <zorva/page_frag.h>
#include <zorva/sysinfo.h>
#include <zorva/boot_hash_table.h>
#include <zorva/spinlock.h>
#include "../../mm/internal.h"

namespace {

struct zone *first_populated_zone()
{
	for (struct zone &zone : NODE_DATA(0)->node_zones)
		if (populated_zone(&zone))
			return &zone;
	return nullptr;
}

// 65537 bytes keep both pages of an order-1 block; 131073 bytes take an
// order-2 block and give its last page back.
void exact_allocations(struct ktest *t)
{
	char *a = (char *)alloc_pages_exact(65537, GFP_KERNEL);
	KT_EXPECT(t, a != nullptr);
	if (!a)
		return;
	struct page *p = virt_to_page(a);
	KT_EXPECT_EQ(t, page_ref_count(p), 1);
	KT_EXPECT_EQ(t, page_ref_count(p + 1), 1);
	memset(a, 0x5a, 65537);
	free_pages_exact(a, 65537);

	char *b = (char *)alloc_pages_exact(131073, GFP_KERNEL);
	KT_EXPECT(t, b != nullptr);
	if (!b)
		return;
	p = virt_to_page(b);
	KT_EXPECT_EQ(t, page_to_pfn(p) % 4, 0);
	for (int i = 0; i < 3; i++)
		KT_EXPECT_EQ(t, page_ref_count(p + i), 1);
	KT_EXPECT_EQ(t, page_ref_count(p + 3), 0);
	memset(b, 0xa5, 131073);
	free_pages_exact(b, 131073);
	KT_EXPECT_EQ(t, page_ref_count(p), 0);
	KT_EXPECT_EQ(t, page_ref_count(p + 2), 0);

	void *c = alloc_pages_exact_on_node(-1, 3 * PAGE_SIZE, GFP_KERNEL);
	KT_EXPECT(t, c != nullptr);
	if (c) {
		KT_EXPECT_EQ(t, page_to_nid(virt_to_page(c)), 0);
		free_pages_exact(c, 3 * PAGE_SIZE);
	}
}

// Two 32 KiB fragments from an empty cache: offsets 32768 and 0 of one
// page. A third takes a new page while both are held; once every fragment
// of the page came back the page is reused.
void fragments(struct ktest *t)
{
	struct frag_cache cache = {};
	char *f1 = (char *)page_frag_alloc(&cache, 32768, GFP_KERNEL);
	char *f2 = (char *)page_frag_alloc(&cache, 32768, GFP_KERNEL);
	KT_EXPECT(t, f1 && f2);
	if (!f1 || !f2)
		return;
	KT_EXPECT_EQ(t, (unsigned long)f1 % PAGE_SIZE, 32768);
	KT_EXPECT_EQ(t, (unsigned long)f2 % PAGE_SIZE, 0);
	KT_EXPECT(t, virt_to_page(f1) == virt_to_page(f2));
	memset(f1, 1, 32768);
	memset(f2, 2, 32768);

	char *f3 = (char *)page_frag_alloc(&cache, 32768, GFP_KERNEL);
	KT_EXPECT(t, f3 && virt_to_page(f3) != virt_to_page(f1));
	KT_EXPECT_EQ(t, page_ref_count(virt_to_page(f1)), 2);
	page_frag_free(f1);
	page_frag_free(f2);

	// The second page: f3 and f4 fill it; both back, then f5 reuses it.
	char *f4 = (char *)page_frag_alloc(&cache, 32768, GFP_KERNEL);
	KT_EXPECT(t, f4 && virt_to_page(f4) == virt_to_page(f3));
	page_frag_free(f3);
	page_frag_free(f4);
	char *f5 = (char *)page_frag_alloc(&cache, 100, GFP_KERNEL);
	KT_EXPECT(t, f5 && virt_to_page(f5) == virt_to_page(f3));
	KT_EXPECT_EQ(t, (unsigned long)f5 % PAGE_SIZE, PAGE_SIZE - 100);
	KT_EXPECT_EQ(t, page_ref_count(virt_to_page(f5)), 65536);

	page_frag_free(f5);
	__page_frag_cache_drain(virt_to_page(cache.va), cache.bias);
}

void last_page_of_a_free_order3_block(struct ktest *t)
{
	struct page *page = alloc_pages(GFP_KERNEL, 3);
	KT_EXPECT(t, page != nullptr);
	if (!page)
		return;
	for (int i = 0; i < 8; i++)
		KT_EXPECT(t, !page_in_free_block(page + i));
	__free_pages(page, 3);
	KT_EXPECT(t, page_in_free_block(page + 7));
	KT_EXPECT(t, page_in_free_block(page));
}

void available_memory(struct ktest *t)
{
	unsigned long available = si_mem_available();
	unsigned long free = global_zone_counter_read(NR_FREE_PAGES);
	KT_EXPECT(t, available > 0);
	KT_EXPECT(t, available <= free + global_node_counter_read(NR_ACTIVE_FILE) +
	                               global_node_counter_read(NR_INACTIVE_FILE) +
	                               global_node_counter_read(NR_SLAB_RECLAIMABLE));
	// Reserves above every free page: 0, never negative.
	unsigned long saved = total_reserved_pages;
	total_reserved_pages = totalram_pages * 4;
	KT_EXPECT_EQ(t, si_mem_available(), 0);
	total_reserved_pages = saved;

	struct sysinfo info = {};
	si_meminfo(&info);
	KT_EXPECT_EQ(t, info.totalram, totalram_pages);
	KT_EXPECT_EQ(t, info.freeram, free);
	KT_EXPECT_EQ(t, info.mem_unit, 65536);
	node_sysinfo_fill(&info, 0);
	KT_EXPECT(t, info.totalram > 0 && info.totalram <= totalram_pages);
	KT_EXPECT(t, nr_free_buffer_pages() > 0);
	KT_EXPECT(t, pagecache_pages_above_high() >= nr_free_buffer_pages());
}

// The zone's free-page counter (with every CPU's differential) equals the
// pages on its free lists, before and after a refresh of the thresholds.
void free_counter_matches_the_free_lists(struct ktest *t)
{
	stat_thresholds_refresh();
	for (struct zone &zone : NODE_DATA(0)->node_zones) {
		if (!populated_zone(&zone))
			continue;
		// Zones still on the shared boot sets fold every update at once.
		int expect = zone.pageset == &boot_pcp_set ? 0 : stat_threshold_normal(&zone);
		KT_EXPECT_EQ(t, this_cpu_ptr(zone.pageset)->stat_threshold, expect);
		// A CPU may be between a free-list change and its counter update
		// (the per-CPU differential is written after the zone lock goes):
		// a real mismatch stays, a passing one does not.
		unsigned long listed = 0, counted = 0, flags;
		for (int tries = 0; tries < 20; tries++) {
			listed = 0;
			spin_lock_irqsave(&zone.lock, flags);
			for (unsigned int order = 0; order < MAX_ORDER; order++)
				listed += zone.free_area[order].nr_free << order;
			counted = zone_counter_read_exact(&zone, NR_FREE_PAGES);
			spin_unlock_irqrestore(&zone.lock, flags);
			if (counted == listed)
				break;
		}
		KT_EXPECT_EQ(t, counted, listed);
	}
	// Folding this CPU's differentials moves nothing in the true value; with
	// one CPU the zone's own counter then holds all of it. Kernel threads on
	// other CPUs allocate meanwhile: a fold that a concurrent change
	// straddled is tried again.
	struct zone *zone = first_populated_zone();
	bool single = num_online_cpus() == 1;
	// An interrupt that allocates between the fold and the checks leaves
	// a new differential: that round is tried again too.
	unsigned long before = 0, after = 0;
	bool nothing_pending = false;
	for (int tries = 0; tries < 20; tries++) {
		before = zone_counter_read_exact(zone, NR_FREE_PAGES);
		cpu_stat_diffs_flush(false);
		after = single ? zone_counter_read(zone, NR_FREE_PAGES) : zone_counter_read_exact(zone, NR_FREE_PAGES);
		nothing_pending = !single || !cpu_stat_diffs_pending(0);
		if (after == before && nothing_pending)
			break;
	}
	KT_EXPECT_EQ(t, after, before);
	KT_EXPECT(t, nothing_pending);
}

void memory_report(struct ktest *t)
{
	struct zone *zone = first_populated_zone();
	char line[96];
	unsigned long nr0, total = 0, flags;
	spin_lock_irqsave(&zone->lock, flags);
	nr0 = zone->free_area[0].nr_free;
	for (unsigned int order = 0; order < MAX_ORDER; order++)
		total += zone->free_area[order].nr_free << order;
	spin_unlock_irqrestore(&zone->lock, flags);

	ktest_log::start();
	mm_report_free_areas(0, nullptr);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("active_anon:"));
	KT_EXPECT(t, ktest_log::contains(" free_cma:0\n"));
	KT_EXPECT(t, ktest_log::contains("Node 0 active_anon:"));
	KT_EXPECT(t, ktest_log::contains("all_unreclaimable? no\n"));
	snprintf(line, sizeof(line), "Node 0 %s free:", zone->name);
	KT_EXPECT(t, ktest_log::contains(line));
	KT_EXPECT(t, ktest_log::contains("lowmem_reserve[]:"));
	KT_EXPECT(t, ktest_log::contains(" total pagecache pages\n"));
	// The zone's free-area line: order-0 blocks first, the total last.
	snprintf(line, sizeof(line), "Node 0 %s: %lu*64kB ", zone->name, nr0);
	const char *areas = ktest_log::find(line);
	KT_EXPECT(t, areas != nullptr);
	snprintf(line, sizeof(line), "= %lukB\n", total * 64);
	KT_EXPECT(t, areas && ktest_log::find(line, areas) != nullptr);
}

// 16384 pages of kernel memory, one bucket per 64 KiB, 8-byte buckets:
// 16384 entries in 131072 bytes (order 1), zeroed on request.
void hash_table_sized_from_memory(struct ktest *t)
{
	unsigned long saved_pages = boot_kernel_pages;
	int saved_dist = hashdist;
	boot_kernel_pages = 16384;
	hashdist = 0;
	unsigned int shift = 0, mask = 0;
	ktest_log::start();
	u64 *table = (u64 *)boot_hash_table_alloc("ktest", 8, 0, 16, HT_ZEROED, &shift, &mask, 0, 0);
	ktest_log::stop();
	boot_kernel_pages = saved_pages;
	hashdist = saved_dist;
	KT_EXPECT_EQ(t, shift, 14);
	KT_EXPECT_EQ(t, mask, 16383);
	KT_EXPECT(t, ktest_log::contains("ktest hash table entries: 16384 (order: 1, 131072 bytes)"));
	bool zeroed = true;
	for (unsigned long i = 0; i < 16384; i++)
		zeroed &= table[i] == 0;
	KT_EXPECT(t, zeroed);
	free_pages_exact(table, 131072);
}

} // namespace

KTEST_SUITE(page_extras, "page_extras", KTEST_CASE(exact_allocations), KTEST_CASE(fragments),
            KTEST_CASE(last_page_of_a_free_order3_block), KTEST_CASE(available_memory),
            KTEST_CASE(free_counter_matches_the_free_lists), KTEST_CASE(memory_report),
            KTEST_CASE(hash_table_sized_from_memory));
