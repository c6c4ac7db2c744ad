// Approximate 64-bit counters over per-CPU deltas: each CPU adds to its own
// 32-bit delta and folds it into the shared count under the counter's lock
// only when it reaches the batch; the exact sum adds the online CPUs'
// deltas. Every counter is on a global list so that a CPU that goes away
// hands its deltas over, and the batch follows the number of online CPUs.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/bug.h>
#include <zorva/list.h>
#include <zorva/cpumask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/irqflags.h>
#include <zorva/percpu.h>
#include <zorva/percpu_counter.h>

extern "C" {

int percpu_counter_batch = 32;

}

namespace {

DEFINE_SPINLOCK(percpu_counters_lock);
LIST_HEAD(percpu_counters);

// max(32, 2 x online CPUs).
int compute_batch(unsigned int)
{
	percpu_counter_batch = max(32, (int)num_online_cpus() * 2);
	return 0;
}

// A CPU that went away: its deltas go into the shared counts.
int percpu_counter_cpu_dead(unsigned int cpu)
{
	compute_batch(cpu);
	unsigned long flags;
	spin_lock_irqsave(&percpu_counters_lock, flags);
	struct percpu_counter *fbc;
	list_for_each_entry(fbc, &percpu_counters, list) {
		raw_spin_lock(&fbc->lock);
		s32 *delta = per_cpu_ptr(fbc->counters, cpu);
		fbc->count += *delta;
		*delta = 0;
		raw_spin_unlock(&fbc->lock);
	}
	spin_unlock_irqrestore(&percpu_counters_lock, flags);
	return 0;
}

int __init percpu_counter_startup(void)
{
	int ret = __cpuhp_setup_state(CPUHP_AP_ONLINE_DYN, "lib/percpu_cnt:online", true, compute_batch,
	                              nullptr, false);
	WARN_ON(ret < 0);
	ret = __cpuhp_setup_state(CPUHP_PERCPU_CNT_DEAD, "lib/percpu_cnt:dead", false, nullptr,
	                          percpu_counter_cpu_dead, false);
	WARN_ON(ret < 0);
	return 0;
}

} // namespace

extern "C" {

int __percpu_counter_init(struct percpu_counter *fbc, s64 amount, gfp_t gfp,
                          struct lockdep_class_key *key)
{
	__raw_spin_lock_init(&fbc->lock, "&fbc->lock", key);
	fbc->count = amount;
	fbc->counters = (s32 *)__alloc_percpu_gfp(sizeof(s32), sizeof(s32), gfp);
	if (!fbc->counters)
		return -ENOMEM;
	unsigned long flags;
	spin_lock_irqsave(&percpu_counters_lock, flags);
	list_add(&fbc->list, &percpu_counters);
	spin_unlock_irqrestore(&percpu_counters_lock, flags);
	return 0;
}

void percpu_counter_destroy(struct percpu_counter *fbc)
{
	if (!fbc->counters)
		return;
	unsigned long flags;
	spin_lock_irqsave(&percpu_counters_lock, flags);
	list_del(&fbc->list);
	spin_unlock_irqrestore(&percpu_counters_lock, flags);
	free_percpu(fbc->counters);
	fbc->counters = nullptr;
}

void percpu_counter_set(struct percpu_counter *fbc, s64 amount)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&fbc->lock, flags);
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		*per_cpu_ptr(fbc->counters, cpu) = 0;
	fbc->count = amount;
	raw_spin_unlock_irqrestore(&fbc->lock, flags);
}

void percpu_counter_add_batch(struct percpu_counter *fbc, s64 amount, s32 batch)
{
	// Kernel code is not preempted: this CPU's delta stays this CPU's.
	s32 *delta = this_cpu_ptr(fbc->counters);
	s64 c = *delta + amount;
	if (c >= batch || c <= -batch) {
		unsigned long flags;
		raw_spin_lock_irqsave(&fbc->lock, flags);
		fbc->count += c;
		*delta -= (s32)(c - amount);
		raw_spin_unlock_irqrestore(&fbc->lock, flags);
	} else {
		this_cpu_add(*fbc->counters, (s32)amount);
	}
}

s64 __percpu_counter_sum(struct percpu_counter *fbc)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&fbc->lock, flags);
	s64 sum = fbc->count;
	unsigned int cpu;
	for_each_online_cpu(cpu)
		sum += *per_cpu_ptr(fbc->counters, cpu);
	raw_spin_unlock_irqrestore(&fbc->lock, flags);
	return sum;
}

int __percpu_counter_compare(struct percpu_counter *fbc, s64 rhs, s32 batch)
{
	s64 count = percpu_counter_read(fbc);
	// The approximation decides when the two lie further apart than the
	// deltas could bridge.
	s64 gap = count > rhs ? count - rhs : rhs - count;
	if (gap > (s64)batch * num_online_cpus())
		return count > rhs ? 1 : -1;
	count = percpu_counter_sum(fbc);
	if (count > rhs)
		return 1;
	return count < rhs ? -1 : 0;
}

}

device_initcall(percpu_counter_startup);
