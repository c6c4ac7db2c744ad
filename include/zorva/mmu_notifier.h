// MMU notifiers: components with their own view of an address space's
// translations (device MMUs, hypervisors) register to hear of invalidations,
// accessed-bit queries, entry changes and the release of the address space.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/spinlock_types.h>
#include <zorva/mm_types.h>

struct mmu_notifier;

struct mmu_notifier_ops {
	void (*release)(struct mmu_notifier *mn, struct mm_struct *mm);
	int (*clear_flush_young)(struct mmu_notifier *mn, struct mm_struct *mm, unsigned long start,
	                         unsigned long end);
	int (*clear_young)(struct mmu_notifier *mn, struct mm_struct *mm, unsigned long start,
	                   unsigned long end);
	int (*test_young)(struct mmu_notifier *mn, struct mm_struct *mm, unsigned long address);
	void (*change_pte)(struct mmu_notifier *mn, struct mm_struct *mm, unsigned long address,
	                   u64 pte);
	void (*invalidate_range_start)(struct mmu_notifier *mn, struct mm_struct *mm,
	                               unsigned long start, unsigned long end);
	void (*invalidate_range_end)(struct mmu_notifier *mn, struct mm_struct *mm,
	                             unsigned long start, unsigned long end);
	void (*invalidate_range)(struct mmu_notifier *mn, struct mm_struct *mm, unsigned long start,
	                         unsigned long end);
};

struct mmu_notifier {
	struct hash_chain_node hlist;
	const struct mmu_notifier_ops *ops;
};

struct mmu_notifier_mm {
	struct hash_chain_head list;
	spinlock_t lock;
};

__BEGIN_C
int mmu_notifier_register(struct mmu_notifier *mn, struct mm_struct *mm);
int __mmu_notifier_register(struct mmu_notifier *mn, struct mm_struct *mm);
void mmu_notifier_unregister(struct mmu_notifier *mn, struct mm_struct *mm);
void mmu_notifier_unregister_no_release(struct mmu_notifier *mn, struct mm_struct *mm);
void mmu_notifier_synchronize(void);
void __mmu_notifier_invalidate_range_start(struct mm_struct *mm, unsigned long start,
                                           unsigned long end);
void __mmu_notifier_invalidate_range_end(struct mm_struct *mm, unsigned long start,
                                         unsigned long end);
void __mmu_notifier_invalidate_range(struct mm_struct *mm, unsigned long start, unsigned long end);
void mmu_notifier_release_all(struct mm_struct *mm);
int mmu_notifier_clear_flush_young(struct mm_struct *mm, unsigned long start, unsigned long end);
int mmu_notifier_clear_young(struct mm_struct *mm, unsigned long start, unsigned long end);
int mmu_notifier_test_young(struct mm_struct *mm, unsigned long address);
void mmu_notifier_change_pte(struct mm_struct *mm, unsigned long address, u64 pte);
void mmu_notifier_mm_destroy(struct mm_struct *mm);
__END_C

static inline void mmu_notifier_invalidate_range_start(struct mm_struct *mm, unsigned long start,
                                                       unsigned long end)
{
	if (mm->mmu_notifier_mm)
		__mmu_notifier_invalidate_range_start(mm, start, end);
}

static inline void mmu_notifier_invalidate_range_end(struct mm_struct *mm, unsigned long start,
                                                     unsigned long end)
{
	if (mm->mmu_notifier_mm)
		__mmu_notifier_invalidate_range_end(mm, start, end);
}
