// MMU notifiers: a list per address space (created at the first
// registration) walked without locks inside one sleepable-RCU domain, so
// that callbacks may sleep; registration holds a reference on the address
// space's record until unregistration.
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/errno.h>
#include <zorva/bug.h>
#include <zorva/slab.h>
#include <zorva/spinlock.h>
#include <zorva/srcu.h>
#include <zorva/rwsem.h>
#include <zorva/mmu_notifier.h>
#include <zorva/mm_memory.h>

namespace {

struct srcu_struct notifier_srcu;
bool srcu_ready;

#define MMU_NOTIFIER_MM_POISON ((struct mmu_notifier_mm *)0xdead000000000100UL)

template <class Fn>
void for_each_notifier(struct mm_struct *mm, Fn fn)
{
	struct mmu_notifier_mm *nm = READ_ONCE(mm->mmu_notifier_mm);
	if (!nm || nm == MMU_NOTIFIER_MM_POISON)
		return;
	int idx = srcu_read_lock(&notifier_srcu);
	for (struct hash_chain_node *n = READ_ONCE(nm->list.first); n; n = READ_ONCE(n->next)) {
		auto *mn = container_of(n, struct mmu_notifier, hlist);
		if (!fn(mn))
			break;
	}
	srcu_read_unlock(&notifier_srcu, idx);
}

int do_register(struct mmu_notifier *mn, struct mm_struct *mm, bool take_lock)
{
	BUG_ON(atomic_read(&mm->user_count) <= 0);
	auto *nm = (struct mmu_notifier_mm *)kmalloc(sizeof(struct mmu_notifier_mm), GFP_KERNEL);
	if (!nm)
		return -ENOMEM;
	if (take_lock)
		down_write(&mm->mmap_sem);
	if (!mm->mmu_notifier_mm) {
		INIT_HASH_CHAIN_HEAD(&nm->list);
		spin_lock_init(&nm->lock);
		smp_wmb();
		WRITE_ONCE(mm->mmu_notifier_mm, nm);
		nm = nullptr;
	}
	mm_record_get(mm);
	spin_lock(&mm->mmu_notifier_mm->lock);
	smp_wmb();
	hash_chain_add_head(&mn->hlist, &mm->mmu_notifier_mm->list);
	spin_unlock(&mm->mmu_notifier_mm->lock);
	if (take_lock)
		up_write(&mm->mmap_sem);
	kfree(nm);
	BUG_ON(atomic_read(&mm->user_count) <= 0);
	return 0;
}

} // namespace

extern "C" {

int __init mmu_notifier_init(void)
{
	int err = init_srcu_struct(&notifier_srcu);
	srcu_ready = !err;
	return err;
}
core_initcall(mmu_notifier_init);

int mmu_notifier_register(struct mmu_notifier *mn, struct mm_struct *mm)
{
	return do_register(mn, mm, true);
}

int __mmu_notifier_register(struct mmu_notifier *mn, struct mm_struct *mm)
{
	return do_register(mn, mm, false);
}

void mmu_notifier_unregister(struct mmu_notifier *mn, struct mm_struct *mm)
{
	BUG_ON(atomic_read(&mm->record_count) <= 0);
	if (!hash_chain_unhashed(&mn->hlist)) {
		int idx = srcu_read_lock(&notifier_srcu);
		if (mn->ops->release)
			mn->ops->release(mn, mm);
		srcu_read_unlock(&notifier_srcu, idx);
		spin_lock(&mm->mmu_notifier_mm->lock);
		if (!hash_chain_unhashed(&mn->hlist))
			hash_chain_del_init(&mn->hlist);
		spin_unlock(&mm->mmu_notifier_mm->lock);
	}
	synchronize_srcu(&notifier_srcu);
	mm_record_put(mm);
}

void mmu_notifier_unregister_no_release(struct mmu_notifier *mn, struct mm_struct *mm)
{
	spin_lock(&mm->mmu_notifier_mm->lock);
	if (!hash_chain_unhashed(&mn->hlist))
		hash_chain_del_init(&mn->hlist);
	spin_unlock(&mm->mmu_notifier_mm->lock);
	mm_record_put(mm);
}

void mmu_notifier_synchronize(void)
{
	synchronize_srcu(&notifier_srcu);
}

void __mmu_notifier_invalidate_range_start(struct mm_struct *mm, unsigned long start,
                                           unsigned long end)
{
	for_each_notifier(mm, [&](struct mmu_notifier *mn) {
		if (mn->ops->invalidate_range_start)
			mn->ops->invalidate_range_start(mn, mm, start, end);
		return true;
	});
}

void __mmu_notifier_invalidate_range_end(struct mm_struct *mm, unsigned long start,
                                         unsigned long end)
{
	for_each_notifier(mm, [&](struct mmu_notifier *mn) {
		if (mn->ops->invalidate_range)
			mn->ops->invalidate_range(mn, mm, start, end);
		if (mn->ops->invalidate_range_end)
			mn->ops->invalidate_range_end(mn, mm, start, end);
		return true;
	});
}

void __mmu_notifier_invalidate_range(struct mm_struct *mm, unsigned long start, unsigned long end)
{
	for_each_notifier(mm, [&](struct mmu_notifier *mn) {
		if (mn->ops->invalidate_range)
			mn->ops->invalidate_range(mn, mm, start, end);
		return true;
	});
}

void mmu_notifier_release_all(struct mm_struct *mm)
{
	struct mmu_notifier_mm *nm = mm->mmu_notifier_mm;
	if (!nm || nm == MMU_NOTIFIER_MM_POISON)
		return;
	for_each_notifier(mm, [&](struct mmu_notifier *mn) {
		if (mn->ops->release)
			mn->ops->release(mn, mm);
		return true;
	});
	spin_lock(&nm->lock);
	while (nm->list.first)
		hash_chain_del_init(nm->list.first);
	spin_unlock(&nm->lock);
	synchronize_srcu(&notifier_srcu);
}

// The teardown's step: every notifier is told and unlinked.
void mmu_notifier_release(struct mm_struct *mm)
{
	mmu_notifier_release_all(mm);
}

int mmu_notifier_clear_flush_young(struct mm_struct *mm, unsigned long start, unsigned long end)
{
	int young = 0;
	for_each_notifier(mm, [&](struct mmu_notifier *mn) {
		if (mn->ops->clear_flush_young)
			young |= mn->ops->clear_flush_young(mn, mm, start, end);
		return true;
	});
	return young;
}

int mmu_notifier_clear_young(struct mm_struct *mm, unsigned long start, unsigned long end)
{
	int young = 0;
	for_each_notifier(mm, [&](struct mmu_notifier *mn) {
		if (mn->ops->clear_young)
			young |= mn->ops->clear_young(mn, mm, start, end);
		return true;
	});
	return young;
}

int mmu_notifier_test_young(struct mm_struct *mm, unsigned long address)
{
	int young = 0;
	for_each_notifier(mm, [&](struct mmu_notifier *mn) {
		if (mn->ops->test_young)
			young = mn->ops->test_young(mn, mm, address);
		return !young;
	});
	return young;
}

void mmu_notifier_change_pte(struct mm_struct *mm, unsigned long address, u64 pte)
{
	for_each_notifier(mm, [&](struct mmu_notifier *mn) {
		if (mn->ops->change_pte)
			mn->ops->change_pte(mn, mm, address, pte);
		return true;
	});
}

void mmu_notifier_mm_destroy(struct mm_struct *mm)
{
	struct mmu_notifier_mm *nm = mm->mmu_notifier_mm;
	if (!nm || nm == MMU_NOTIFIER_MM_POISON)
		return;
	BUG_ON(nm->list.first);
	kfree(nm);
	mm->mmu_notifier_mm = MMU_NOTIFIER_MM_POISON;
}

}
