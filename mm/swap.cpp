// Page references and the LRU lists. New pages reach the node's lists
// through a per-CPU batch of PAGEVEC_SIZE pages, drained under the node's
// LRU lock; a page whose last reference goes is taken off its list before it
// returns to the page allocator. Reclaim, which walks the lists, comes
// later; the lists and their counters are kept exact for it.
#include <zorva/kernel.h>
#include <zorva/percpu.h>
#include <zorva/spinlock.h>
#include <zorva/mmzone.h>
#include <zorva/page_ref.h>
#include <zorva/vmstat.h>
#include <zorva/gfp.h>
#include <zorva/bug.h>
#include <zorva/cpumask.h>
#include <zorva/sched.h>
#include <zorva/swap.h>
#include <zorva/rmap.h>
#include <zorva/mm_types.h>
#include <zorva/init.h>
#include "internal.h"

namespace {

struct lru_add_batch {
	spinlock_t lock;
	unsigned int nr;
	struct page *pages[PAGEVEC_SIZE];
};

DEFINE_PER_CPU(struct lru_add_batch, lru_add_batches);

enum lru_list page_lru(const struct page *page)
{
	if (PageFlag(page, PG_unevictable))
		return LRU_UNEVICTABLE;
	bool file = !PageFlag(page, PG_swapbacked);
	bool active = PageFlag(page, PG_active);
	return (enum lru_list)((file ? LRU_INACTIVE_FILE : LRU_INACTIVE_ANON) + (active ? 1 : 0));
}

// Moves the batch onto the lists, taking each node's LRU lock once for a
// run of pages of that node.
void drain_batch(struct lru_add_batch *batch) __no_lock_analysis
{
	pg_data_t *locked = nullptr;
	unsigned long flags = 0;
	for (unsigned int i = 0; i < batch->nr; i++) {
		struct page *page = batch->pages[i];
		pg_data_t *pgdat = page_pgdat(page);
		if (pgdat != locked) {
			if (locked)
				spin_unlock_irqrestore(&locked->lru_lock, flags);
			spin_lock_irqsave(&pgdat->lru_lock, flags);
			locked = pgdat;
		}
		enum lru_list lru = page_lru(page);
		SetPageFlag(page, PG_lru);
		list_add(&page->lru, &pgdat->lruvec.lists[lru]);
		__mod_node_page_state(pgdat, (enum node_stat_item)((int)NR_INACTIVE_ANON + (int)lru), 1);
	}
	if (locked)
		spin_unlock_irqrestore(&locked->lru_lock, flags);
	// The batch's own references; a page freed meanwhile leaves the lists
	// again here.
	for (unsigned int i = 0; i < batch->nr; i++)
		put_page(batch->pages[i]);
	batch->nr = 0;
}

void lru_del(struct page *page)
{
	pg_data_t *pgdat = page_pgdat(page);
	unsigned long flags;
	spin_lock_irqsave(&pgdat->lru_lock, flags);
	if (PageFlag(page, PG_lru)) {
		enum lru_list lru = page_lru(page);
		list_del(&page->lru);
		ClearPageFlag(page, PG_lru);
		__mod_node_page_state(pgdat, (enum node_stat_item)((int)NR_INACTIVE_ANON + (int)lru), -1);
	}
	spin_unlock_irqrestore(&pgdat->lru_lock, flags);
}

} // namespace

extern "C" {

// Reserved pages (the zero page, the kernel image) are never freed: their
// references are not counted.
void get_page(struct page *page)
{
	if (PageFlag(page, PG_reserved))
		return;
	page_ref_inc(page);
}

void put_page(struct page *page)
{
	if (PageFlag(page, PG_reserved))
		return;
	if (!put_page_testzero(page))
		return;
	if (PageFlag(page, PG_lru))
		lru_del(page);
	if (PageFlag(page, PG_mlocked)) {
		ClearPageFlag(page, PG_mlocked);
		dec_zone_page_state(page, NR_MLOCK);
	}
	page->flags &= ~((1UL << PG_active) | (1UL << PG_unevictable) | (1UL << PG_swapbacked) |
	                 (1UL << PG_uptodate) | (1UL << PG_dirty) | (1UL << PG_referenced));
	page->mapping = nullptr;
	pcp_free_page(page, false);
}

void lru_cache_add(struct page *page)
{
	get_page(page);
	preempt_disable();
	struct lru_add_batch *batch = this_cpu_ptr(&lru_add_batches);
	unsigned long flags;
	spin_lock_irqsave(&batch->lock, flags);
	batch->pages[batch->nr++] = page;
	if (batch->nr == PAGEVEC_SIZE)
		drain_batch(batch);
	spin_unlock_irqrestore(&batch->lock, flags);
	preempt_enable();
}

void lru_cache_add_active_or_unevictable(struct page *page, struct vm_area_struct *area)
{
	if ((area->vm_flags & (VM_LOCKED | VM_SPECIAL)) == VM_LOCKED) {
		SetPageFlag(page, PG_unevictable);
		if (!PageFlag(page, PG_mlocked)) {
			SetPageFlag(page, PG_mlocked);
			inc_zone_page_state(page, NR_MLOCK);
		}
	} else {
		SetPageFlag(page, PG_active);
	}
	lru_cache_add(page);
}

void lru_add_drain_cpu(unsigned int cpu)
{
	struct lru_add_batch *batch = &per_cpu(lru_add_batches, cpu);
	unsigned long flags;
	spin_lock_irqsave(&batch->lock, flags);
	drain_batch(batch);
	spin_unlock_irqrestore(&batch->lock, flags);
}

void lru_add_drain(void)
{
	preempt_disable();
	lru_add_drain_cpu(smp_processor_id());
	preempt_enable();
}

void lru_drain_all_cpus(void)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		lru_add_drain_cpu(cpu);
}

int __init lru_add_batches_init(void)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		spin_lock_init(&per_cpu(lru_add_batches, cpu).lock);
	return 0;
}
early_initcall(lru_add_batches_init);

void lru_page_move_evictable(struct page *page)
{
	pg_data_t *pgdat = page_pgdat(page);
	unsigned long flags;
	spin_lock_irqsave(&pgdat->lru_lock, flags);
	if (PageFlag(page, PG_unevictable)) {
		bool listed = PageFlag(page, PG_lru);
		if (listed) {
			list_del(&page->lru);
			__mod_node_page_state(pgdat, NR_UNEVICTABLE, -1);
		}
		ClearPageFlag(page, PG_unevictable);
		SetPageFlag(page, PG_active);
		if (listed) {
			enum lru_list lru = page_lru(page);
			list_add(&page->lru, &pgdat->lruvec.lists[lru]);
			__mod_node_page_state(pgdat, (enum node_stat_item)((int)NR_INACTIVE_ANON + (int)lru), 1);
		}
	}
	spin_unlock_irqrestore(&pgdat->lru_lock, flags);
}

unsigned long lru_list_count(int nid, int lru)
{
	pg_data_t *pgdat = NODE_DATA(nid);
	unsigned long n = 0, flags;
	spin_lock_irqsave(&pgdat->lru_lock, flags);
	struct list_head *pos;
	list_for_each(pos, &pgdat->lruvec.lists[lru])
		n++;
	spin_unlock_irqrestore(&pgdat->lru_lock, flags);
	return n;
}

}
