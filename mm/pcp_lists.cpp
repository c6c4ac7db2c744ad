// Per-CPU page lists: each CPU keeps, per zone, a short stock of free
// order-0 pages on one list per per-CPU migrate type, filled from and
// returned to the buddy lists in batches so that the zone lock is taken
// once per batch. Sizing, the free and allocation paths, bulk refill and
// return, the drains, set-up and CPU death.
#include <zorva/irqflags.h>
#include <zorva/spinlock.h>
#include <zorva/percpu.h>
#include <zorva/cpumask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/workqueue.h>
#include <zorva/log2.h>
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/string.h>
#include <zorva/start.h>
#include <zorva/gfp.h>
#include <zorva/bug.h>
#include "page_alloc_internal.h"

extern "C" {

// Every zone's sets until it gets its own: high 0 and batch 1, so that a
// page freed to it goes straight back to the buddy lists and it never holds
// pages of one zone that another zone's drain could see.
DEFINE_PER_CPU(struct zone_pcp_set, boot_pcp_set);

int percpu_pagelist_fraction;
DEFINE_MUTEX(pcp_batch_high_lock);

}

namespace {

DEFINE_MUTEX(pcpu_drain_mutex);
struct cpumask pcp_drain_cpus;
DEFINE_PER_CPU(struct work_item, pcp_drain_work);

inline struct per_cpu_pages *this_pcp(struct zone *zone)
{
	return &this_cpu_ptr(zone->pageset)->pcp;
}

// The three stores in this order, each visible before the next, so that a
// reader never combines a batch larger than both the old and the new one
// with either high.
void pcp_store(struct per_cpu_pages *pcp, int high, int batch)
{
	WRITE_ONCE(pcp->batch, 1);
	__atomic_thread_fence(__ATOMIC_RELEASE);
	WRITE_ONCE(pcp->high, high);
	__atomic_thread_fence(__ATOMIC_RELEASE);
	WRITE_ONCE(pcp->batch, batch);
}

void pcp_set_init(struct zone_pcp_set *set)
{
	memset(set, 0, sizeof(*set));
	for (struct list_head &list : set->pcp.lists)
		INIT_LIST_HEAD(&list);
}

// Takes up to count blocks of the order for the list, in the order they are
// handed out later (so pages split from one block leave in ascending
// physical order); returns how many were added.
int pcp_refill(struct zone *zone, unsigned int order, int count, struct list_head *list, int type,
               bool cold)
{
	int taken = 0, added = 0;
	spin_lock(&zone->lock);
	for (; taken < count; taken++) {
		struct page *page = buddy_take(zone, order, type);
		if (!page)
			break;
		if (!page_alloc_ok(page)) {
			page_alloc_bad(page);
			continue;
		}
		if (cold)
			list_add_tail(&page->lru, list);
		else
			list_add(&page->lru, list);
		list = &page->lru;
		added++;
	}
	// Reported bad pages are lost to the free count as well.
	__mod_zone_page_state(zone, NR_FREE_PAGES, -((long)taken << order));
	spin_unlock(&zone->lock);
	return added;
}

void pcp_drain_work_fn(struct work_item *)
{
	preempt_disable();
	pcp_drain_local(nullptr);
	preempt_enable();
}

bool cpu_has_pcp_pages(unsigned int cpu, struct zone *zone)
{
	if (zone)
		return per_cpu_ptr(zone->pageset, cpu)->pcp.count > 0;
	bool has = false;
	for_each_populated_zone_do([&](struct zone *z) {
		if (per_cpu_ptr(z->pageset, cpu)->pcp.count > 0)
			has = true;
	});
	return has;
}

} // namespace

extern "C" {

int zone_pcp_batch(struct zone *zone)
{
	// About a thousandth of the zone, at most half a MiB, then a quarter
	// of that rounded to 2^n - 1 (cache colouring of consecutive batches).
	unsigned long b = zone->managed_pages / 1024;
	if (b * PAGE_SIZE > 512 * 1024)
		b = (512 * 1024) / PAGE_SIZE;
	b /= 4;
	if (b < 1)
		b = 1;
	return (int)rounddown_pow_of_two(b + b / 2) - 1;
}

void pcp_set_high_and_batch(struct zone *zone, struct zone_pcp_set *set)
{
	if (percpu_pagelist_fraction) {
		unsigned long high = zone->managed_pages / (unsigned long)percpu_pagelist_fraction;
		unsigned long batch = max(1UL, high / 4);
		if (high / 4 > 128)
			batch = 128;
		pcp_store(&set->pcp, (int)high, (int)batch);
		return;
	}
	int b = zone_pcp_batch(zone);
	pcp_store(&set->pcp, 6 * b, max(1, b));
}

void boot_pcp_sets_init(void)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		struct zone_pcp_set *set = per_cpu_ptr(&boot_pcp_set, cpu);
		pcp_set_init(set);
		pcp_store(&set->pcp, 0, 1);
	}
}

void pcp_free_bulk(struct zone *zone, int count, struct per_cpu_pages *pcp)
{
	int type = 0, batch_free = 0;

	spin_lock(&zone->lock);
	bool isolated = zone->isolated_blocks != 0;
	while (count > 0) {
		struct list_head *list;
		// Round robin over the lists, Movable first; batch_free counts the
		// lists looked at, so that emptier lists give fewer pages.
		do {
			batch_free++;
			if (++type == MIGRATE_PCPTYPES)
				type = 0;
			list = &pcp->lists[type];
		} while (list_empty(list));
		if (batch_free == MIGRATE_PCPTYPES)
			batch_free = count;

		do {
			struct page *page = list_last_entry(list, struct page, lru);
			list_del(&page->lru);
			int block_type = (int)page->index;
			if (isolated)
				block_type = get_pageblock_migratetype(page);
			if (!page_free_ok(page)) {
				page_free_bad(page);
				continue;
			}
			buddy_merge_insert(page, page_to_pfn(page), zone, 0, block_type);
			trace_mm_page_pcpu_drain(page, 0, block_type);
		} while (--count && --batch_free && !list_empty(list));
	}
	spin_unlock(&zone->lock);
}

void pcp_free_page(struct page *page, bool cold)
{
	struct zone *zone = page_zone(page);
	unsigned long pfn = page_to_pfn(page);

	if (!page_free_prepare(page, 0, false))
		return;
	int type = get_pfnblock_migratetype(page, pfn);
	page->index = (unsigned long)type;

	unsigned long flags;
	local_irq_save(flags);
	__count_vm_event(PGFREE);
	if (type >= MIGRATE_PCPTYPES) {
		// Isolated blocks must not be handed out again: straight to the
		// buddy lists. Reserve pages wait on the Movable list.
		if (is_migrate_isolate(type)) {
			zone_free_block(zone, page, pfn, 0, type);
			local_irq_restore(flags);
			return;
		}
		type = MIGRATE_MOVABLE;
	}
	struct per_cpu_pages *pcp = this_pcp(zone);
	if (cold)
		list_add_tail(&page->lru, &pcp->lists[type]);
	else
		list_add(&page->lru, &pcp->lists[type]);
	pcp->count++;
	if (pcp->count >= pcp->high) {
		// A resize on another CPU may publish a larger batch between the
		// reads of high and batch: never return more than the lists hold.
		int batch = min(READ_ONCE(pcp->batch), pcp->count);
		pcp_free_bulk(zone, batch, pcp);
		pcp->count -= batch;
	}
	local_irq_restore(flags);
}

void pcp_free_list(struct list_head *list, bool cold)
{
	struct page *page, *next;
	list_for_each_entry_safe(page, next, list, lru) {
		trace_mm_page_free_batched(page, cold);
		pcp_free_page(page, cold);
	}
}

struct page *pcp_alloc_page(struct zone *preferred_zone, struct zone *zone, gfp_t gfp,
                            int migratetype)
{
	bool cold = gfp & __GFP_COLD;
	unsigned long flags;
	local_irq_save(flags);
	struct per_cpu_pages *pcp = this_pcp(zone);
	struct list_head *list = &pcp->lists[migratetype];
	if (list_empty(list)) {
		pcp->count += pcp_refill(zone, 0, pcp->batch, list, migratetype, cold);
		if (list_empty(list)) {
			local_irq_restore(flags);
			return nullptr;
		}
	}
	struct page *page = cold ? list_last_entry(list, struct page, lru)
	                         : list_first_entry(list, struct page, lru);
	list_del(&page->lru);
	pcp->count--;
	zone_alloc_statistics(preferred_zone, zone, 0);
	local_irq_restore(flags);
	return page;
}

void pcp_drain_some(struct zone *zone, struct zone_pcp_set *set)
{
	unsigned long flags;
	local_irq_save(flags);
	struct per_cpu_pages *pcp = &set->pcp;
	int to_drain = min(pcp->count, READ_ONCE(pcp->batch));
	if (to_drain > 0) {
		pcp_free_bulk(zone, to_drain, pcp);
		pcp->count -= to_drain;
	}
	local_irq_restore(flags);
}

void pcp_drain_zone(unsigned int cpu, struct zone *zone)
{
	unsigned long flags;
	local_irq_save(flags);
	struct per_cpu_pages *pcp = &per_cpu_ptr(zone->pageset, cpu)->pcp;
	if (pcp->count) {
		pcp_free_bulk(zone, pcp->count, pcp);
		pcp->count = 0;
	}
	local_irq_restore(flags);
}

void pcp_drain_cpu(unsigned int cpu)
{
	for_each_populated_zone_do([&](struct zone *zone) { pcp_drain_zone(cpu, zone); });
}

void pcp_drain_local(struct zone *zone)
{
	unsigned int cpu = smp_processor_id();
	if (zone)
		pcp_drain_zone(cpu, zone);
	else
		pcp_drain_cpu(cpu);
}

void pcp_drain_all_cpus(struct zone *zone)
{
	if (WARN_ON_ONCE(!mm_percpu_wq))
		return;
	// A worker waiting for work items of the same workqueue could deadlock.
	if (current_is_workqueue_worker())
		return;
	// One all-CPU drain at a time; a concurrent drain of every zone does
	// the job of another.
	if (!mutex_trylock(&pcpu_drain_mutex)) {
		if (!zone)
			return;
		mutex_lock(&pcpu_drain_mutex);
	}

	unsigned int cpu;
	for_each_online_cpu(cpu) {
		if (cpu_has_pcp_pages(cpu, zone))
			cpumask_set_cpu(cpu, &pcp_drain_cpus);
		else
			cpumask_clear_cpu(cpu, &pcp_drain_cpus);
	}
	// Each work item drains every zone of its CPU.
	for_each_cpu(cpu, &pcp_drain_cpus) {
		INIT_WORK(&per_cpu(pcp_drain_work, cpu), pcp_drain_work_fn);
		queue_work_on((int)cpu, mm_percpu_wq, &per_cpu(pcp_drain_work, cpu));
	}
	for_each_cpu(cpu, &pcp_drain_cpus)
		flush_work(&per_cpu(pcp_drain_work, cpu));

	mutex_unlock(&pcpu_drain_mutex);
}

void zone_pcp_sets_setup(struct zone *zone)
{
	struct zone_pcp_set __percpu *sets = alloc_percpu(struct zone_pcp_set);
	// Without per-CPU memory the zone keeps the boot sets, which work,
	// only without batching.
	if (!sets)
		return;
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		struct zone_pcp_set *set = per_cpu_ptr(sets, cpu);
		pcp_set_init(set);
		pcp_set_high_and_batch(zone, set);
	}
	zone->pageset = sets;
}

void zone_pcp_sets_release(struct zone *zone)
{
	unsigned long flags;
	local_irq_save(flags);
	if (zone->pageset != &boot_pcp_set) {
		unsigned int cpu;
		for_each_online_cpu(cpu)
			zone_pcp_stat_drain(zone, per_cpu_ptr(zone->pageset, cpu));
		free_percpu(zone->pageset);
		zone->pageset = &boot_pcp_set;
	}
	local_irq_restore(flags);
}

void page_alloc_pageset_setup(void)
{
	for_each_populated_zone_do([](struct zone *zone) { zone_pcp_sets_setup(zone); });
	for_each_online_pgdat_do([](struct pglist_data *pgdat) {
		// Without per-CPU memory the node keeps its boot counter block.
		struct node_cpu_stats __percpu *stats = alloc_percpu(struct node_cpu_stats);
		if (stats)
			pgdat->per_cpu_nodestats = stats;
	});
}

int pcp_dead_cpu(unsigned int cpu)
{
	lru_add_drain_cpu(cpu);
	pcp_drain_cpu(cpu);
	dead_cpu_events_fold(cpu);
	dead_cpu_stat_diffs_fold(cpu);
	return 0;
}

void page_alloc_hotplug_setup(void)
{
	int ret = __cpuhp_setup_state(CPUHP_PAGE_ALLOC_DEAD, "mm/page_alloc:dead", false, nullptr,
	                              pcp_dead_cpu, false);
	WARN_ON(ret < 0);
}

int percpu_pagelist_fraction_store(int value)
{
	int ret = 0;
	mutex_lock(&pcp_batch_high_lock);
	// 0 selects the batch rule; fractions of 1 to 7 would leave too little
	// memory outside the per-CPU lists.
	if (value < 0 || (value > 0 && value < 8)) {
		ret = -EINVAL;
	} else if (value != percpu_pagelist_fraction) {
		percpu_pagelist_fraction = value;
		for_each_populated_zone_do([](struct zone *zone) {
			// The shared boot sets stay at high 0: their lists must never
			// hold pages, since every zone on them would see them.
			if (zone->pageset == &boot_pcp_set)
				return;
			unsigned int cpu;
			for_each_possible_cpu(cpu)
				pcp_set_high_and_batch(zone, per_cpu_ptr(zone->pageset, cpu));
		});
	}
	mutex_unlock(&pcp_batch_high_lock);
	return ret;
}

}
