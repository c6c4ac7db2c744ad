// The allocator of LPI interrupt IDs: a list of free ranges kept in
// increasing order of first ID, merged whenever two ranges touch. Devices
// take their LPIs as one block each; a request that cannot be met whole is
// retried at half the size, so a device may get fewer vectors than it asked
// for but never none while any range is free.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/list.h>
#include <zorva/list_sort.h>
#include <zorva/mutex.h>
#include <zorva/slab.h>
#include <zorva/bitmap.h>
#include <zorva/bug.h>
#include <zorva/printk.h>
#include "irq-gic-v3-its.h"

namespace {

struct lpi_free_range {
	struct list_head entry;
	u32 base_id;
	u32 span;
};

DEFINE_MUTEX(lpi_range_lock);
struct list_head lpi_range_list = LIST_HEAD_INIT(lpi_range_list);

int lpi_range_cmp(void *priv, struct list_head *a, struct list_head *b)
{
	u32 base_a = list_entry(a, struct lpi_free_range, entry)->base_id;
	u32 base_b = list_entry(b, struct lpi_free_range, entry)->base_id;
	return base_a < base_b ? -1 : base_a > base_b;
}

// Joins every range with its successor when they touch.
void merge_lpi_ranges(void)
{
	struct list_head *pos = lpi_range_list.next;
	while (pos != &lpi_range_list && pos->next != &lpi_range_list) {
		struct lpi_free_range *range = list_entry(pos, struct lpi_free_range, entry);
		struct lpi_free_range *succ = list_entry(pos->next, struct lpi_free_range, entry);
		if (range->base_id + range->span == succ->base_id) {
			range->span += succ->span;
			list_del(&succ->entry);
			kfree(succ);
		} else {
			pos = pos->next;
		}
	}
}

} // namespace

extern "C" {

// The first free range that holds nr_lpis IDs gives its first ones; -ENOSPC
// when none does.
int alloc_lpi_range(u32 nr_lpis, u32 *base)
{
	int err = -ENOSPC;
	mutex_lock(&lpi_range_lock);
	struct lpi_free_range *range, *tmp;
	list_for_each_entry_safe(range, tmp, &lpi_range_list, entry) {
		if (range->span >= nr_lpis) {
			*base = range->base_id;
			range->base_id += nr_lpis;
			range->span -= nr_lpis;
			if (!range->span) {
				list_del(&range->entry);
				kfree(range);
			}
			err = 0;
			break;
		}
	}
	mutex_unlock(&lpi_range_lock);
	if (!err)
		pr_debug("ITS: alloc %u:%u\n", *base, nr_lpis);
	return err;
}

// Gives [base, base + nr_lpis) back; -ENOMEM when the range record cannot
// be had (the IDs stay allocated).
int lpi_range_release(u32 base, u32 nr_lpis)
{
	struct lpi_free_range *range = (struct lpi_free_range *)kmalloc(sizeof(*range), GFP_KERNEL);
	if (!range)
		return -ENOMEM;
	range->base_id = base;
	range->span = nr_lpis;

	mutex_lock(&lpi_range_lock);
	list_add(&range->entry, &lpi_range_list);
	list_sort(nullptr, &lpi_range_list, lpi_range_cmp);
	merge_lpi_ranges();
	mutex_unlock(&lpi_range_lock);
	return 0;
}

// A block of up to nr_irqs LPIs (halved until one fits) with a bitmap of its
// events in use; *base and *nr_ids describe the block, both 0 on failure.
// The bitmap is had first, sized for the whole request, so that a failure
// never strands IDs already taken from the free list.
unsigned long *its_lpi_block_alloc(int nr_irqs, u32 *base, int *nr_ids)
{
	*base = 0;
	*nr_ids = 0;
	if (nr_irqs <= 0)
		return nullptr;
	unsigned long *bitmap = (unsigned long *)kzalloc(BITS_TO_LONGS(nr_irqs) * sizeof(long), GFP_ATOMIC);
	if (!bitmap)
		return nullptr;

	u32 first;
	for (; nr_irqs > 0; nr_irqs /= 2) {
		if (!alloc_lpi_range(nr_irqs, &first)) {
			*base = first;
			*nr_ids = nr_irqs;
			return bitmap;
		}
	}
	kfree(bitmap);
	return nullptr;
}

void its_lpi_block_free(unsigned long *bitmap, u32 base, u32 nr_ids)
{
	WARN_ON(lpi_range_release(base, nr_ids));
	kfree(bitmap);
}

}
