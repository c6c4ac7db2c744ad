// The deadline heap of a root domain: a max-heap of the CPUs that run
// deadline tasks, keyed by each CPU's earliest deadline, so that the CPU
// whose work is due latest sits at the root; and the mask of CPUs that run
// no deadline task. One array serves as the heap (entries 0..used-1) and as
// the CPU-to-position index (items[cpu].slot). Updates take the heap's lock;
// the search reads without it and its answer is only a hint.
#include "cpupri.h"
#include <zorva/sched.h>
#include <zorva/spinlock.h>
#include <zorva/slab.h>
#include <zorva/errno.h>
#include <zorva/bug.h>
#include <zorva/string.h>

namespace {

inline int heap_parent(int i) { return (i - 1) >> 1; }
inline int heap_left(int i) { return (i << 1) + 1; }
inline int heap_right(int i) { return (i << 1) + 2; }

bool cpu_is_present(int cpu)
{
	return cpu >= 0 && (unsigned int)cpu < nr_cpu_ids && cpumask_test_cpu((unsigned int)cpu, cpu_present_mask);
}

void sift_up(struct cpudeadline *cp, int idx)
{
	int orig_cpu = cp->items[idx].cpu;
	u64 orig_dl = cp->items[idx].deadline;

	while (idx > 0) {
		int p = heap_parent(idx);
		if (dl_time_before(orig_dl, cp->items[p].deadline))
			break;
		cp->items[idx].cpu = cp->items[p].cpu;
		cp->items[idx].deadline = cp->items[p].deadline;
		cp->items[cp->items[idx].cpu].slot = idx;
		idx = p;
	}
	cp->items[idx].cpu = orig_cpu;
	cp->items[idx].deadline = orig_dl;
	cp->items[orig_cpu].slot = idx;
}

void sift_down(struct cpudeadline *cp, int idx)
{
	int orig_cpu = cp->items[idx].cpu;
	u64 orig_dl = cp->items[idx].deadline;

	if (heap_left(idx) >= cp->used)
		return;
	for (;;) {
		int l = heap_left(idx), r = heap_right(idx);
		int largest = idx;
		u64 largest_dl = orig_dl;

		if (l < cp->used && dl_time_before(largest_dl, cp->items[l].deadline)) {
			largest = l;
			largest_dl = cp->items[l].deadline;
		}
		if (r < cp->used && dl_time_before(largest_dl, cp->items[r].deadline))
			largest = r;
		if (largest == idx)
			break;
		cp->items[idx].cpu = cp->items[largest].cpu;
		cp->items[idx].deadline = cp->items[largest].deadline;
		cp->items[cp->items[idx].cpu].slot = idx;
		idx = largest;
	}
	cp->items[idx].cpu = orig_cpu;
	cp->items[idx].deadline = orig_dl;
	cp->items[orig_cpu].slot = idx;
}

void replace_entry(struct cpudeadline *cp, int idx)
{
	if (idx > 0 && dl_time_before(cp->items[heap_parent(idx)].deadline, cp->items[idx].deadline))
		sift_up(cp, idx);
	else
		sift_down(cp, idx);
}

} // namespace

extern "C" {

int cpudeadline_find_later(struct cpudeadline *cp, struct task_struct *p, struct cpumask *later_mask)
{
	if (later_mask && cpumask_and(later_mask, cp->free_cpu_mask, &p->cpus_allowed))
		return 1;

	// The root is read even from an empty heap: its stale entry is only a
	// hint the caller checks against the run queue it picks.
	int best = READ_ONCE(cp->items[0].cpu);
	u64 max_dl = READ_ONCE(cp->items[0].deadline);
	WARN_ON(best != -1 && !cpu_is_present(best));
	if (best >= 0 && (unsigned int)best < nr_cpu_ids && cpumask_test_cpu((unsigned int)best, &p->cpus_allowed) &&
	    dl_time_before(p->dl.deadline, max_dl)) {
		if (later_mask)
			cpumask_set_cpu((unsigned int)best, later_mask);
		return 1;
	}
	return 0;
}

void cpudeadline_update(struct cpudeadline *cp, int cpu, u64 deadline)
{
	unsigned long flags;

	WARN_ON(!cpu_is_present(cpu));
	raw_spin_lock_irqsave(&cp->lock, flags);
	int old_idx = cp->items[cpu].slot;
	if (old_idx == -1) {
		int new_idx = cp->used++;
		cp->items[new_idx].deadline = deadline;
		cp->items[new_idx].cpu = cpu;
		cp->items[cpu].slot = new_idx;
		sift_up(cp, new_idx);
		cpumask_clear_cpu((unsigned int)cpu, cp->free_cpu_mask);
	} else {
		cp->items[old_idx].deadline = deadline;
		replace_entry(cp, old_idx);
	}
	raw_spin_unlock_irqrestore(&cp->lock, flags);
}

void cpudeadline_remove(struct cpudeadline *cp, int cpu)
{
	unsigned long flags;

	WARN_ON(!cpu_is_present(cpu));
	raw_spin_lock_irqsave(&cp->lock, flags);
	int old_idx = cp->items[cpu].slot;
	if (old_idx != -1) {
		int new_cpu = cp->items[cp->used - 1].cpu;
		cp->items[old_idx].deadline = cp->items[cp->used - 1].deadline;
		cp->items[old_idx].cpu = new_cpu;
		cp->used--;
		cp->items[new_cpu].slot = old_idx;
		cp->items[cpu].slot = -1;
		replace_entry(cp, old_idx);
		cpumask_set_cpu((unsigned int)cpu, cp->free_cpu_mask);
	}
	raw_spin_unlock_irqrestore(&cp->lock, flags);
}

void cpudeadline_mark_free(struct cpudeadline *cp, int cpu) { cpumask_set_cpu((unsigned int)cpu, cp->free_cpu_mask); }
void cpudeadline_mark_busy(struct cpudeadline *cp, int cpu) { cpumask_clear_cpu((unsigned int)cpu, cp->free_cpu_mask); }

int cpudeadline_setup(struct cpudeadline *cp)
{
	raw_spin_lock_init(&cp->lock);
	cp->used = 0;
	cp->items = (struct cpudl_item *)kzalloc(nr_cpu_ids * sizeof(struct cpudl_item), GFP_KERNEL);
	if (!cp->items)
		return -ENOMEM;
	if (!zalloc_cpumask_var(&cp->free_cpu_mask, GFP_KERNEL)) {
		kfree(cp->items);
		cp->items = nullptr;
		return -ENOMEM;
	}
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		cp->items[cpu].slot = -1;
	return 0;
}

void cpudeadline_teardown(struct cpudeadline *cp)
{
	free_cpumask_var(cp->free_cpu_mask);
	kfree(cp->items);
	cp->free_cpu_mask = nullptr;
	cp->items = nullptr;
}

}
