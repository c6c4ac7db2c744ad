// Approximate 64-bit counters: each CPU adds into a 32-bit delta of its own
// and folds it into the shared count only when it reaches the batch, so
// that counting rarely takes the lock; the exact sum walks the online CPUs.
// A CPU that goes away has its deltas folded in.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/list.h>
#include <zorva/cpumask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/percpu.h>
#include <zorva/sched.h>
#include <zorva/percpu_counter.h>
#include <zorva/debugobjects.h>

namespace {

bool percpu_counter_fixup_free(void *addr, enum debug_obj_state state);

// The object debugger's view of a counter: active from its set-up to its
// destruction; freeing the memory of an active counter destroys it first.
const struct debug_obj_descr percpu_counter_debug_descr = {
	"percpu_counter", nullptr, nullptr, nullptr, nullptr, nullptr, percpu_counter_fixup_free, nullptr,
};

bool percpu_counter_fixup_free(void *addr, enum debug_obj_state state)
{
	if (state != ODEBUG_STATE_ACTIVE)
		return false;
	struct percpu_counter *fbc = (struct percpu_counter *)addr;
	percpu_counter_destroy(fbc);
	debug_object_free(fbc, &percpu_counter_debug_descr);
	return true;
}

LIST_HEAD(percpu_counters);
DEFINE_SPINLOCK(percpu_counters_lock);

inline s32 *delta_of(struct percpu_counter *fbc, unsigned int cpu) { return per_cpu_ptr(fbc->counters, cpu); }

int compute_batch(unsigned int)
{
	int nr = (int)num_online_cpus();
	percpu_counter_batch = max(32, nr * 2);
	return 0;
}

int fold_dead_cpu(unsigned int cpu)
{
	compute_batch(cpu);
	unsigned long flags;
	spin_lock_irqsave(&percpu_counters_lock, flags);
	struct percpu_counter *fbc;
	list_for_each_entry(fbc, &percpu_counters, list) {
		raw_spin_lock(&fbc->lock);
		s32 *delta = delta_of(fbc, cpu);
		fbc->count += *delta;
		*delta = 0;
		raw_spin_unlock(&fbc->lock);
	}
	spin_unlock_irqrestore(&percpu_counters_lock, flags);
	return 0;
}

} // namespace

extern "C" {

int percpu_counter_batch = 32;

int __percpu_counter_init(struct percpu_counter *fbc, s64 amount, gfp_t gfp,
                          struct lockdep_class_key *key)
{
	__raw_spin_lock_init(&fbc->lock, "&fbc->lock", key);
	fbc->count = amount;
	fbc->counters = (s32 *)__alloc_percpu_gfp(sizeof(s32), __alignof__(s32), gfp);
	if (!fbc->counters)
		return -ENOMEM;
	debug_object_init(fbc, &percpu_counter_debug_descr);
	debug_object_activate(fbc, &percpu_counter_debug_descr);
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
	debug_object_deactivate(fbc, &percpu_counter_debug_descr);
	debug_object_free(fbc, &percpu_counter_debug_descr);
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
		*delta_of(fbc, cpu) = 0;
	fbc->count = amount;
	raw_spin_unlock_irqrestore(&fbc->lock, flags);
}

void percpu_counter_add_batch(struct percpu_counter *fbc, s64 amount, s32 batch)
{
	preempt_disable();
	s32 *delta = delta_of(fbc, smp_processor_id());
	s64 count = *delta + amount;
	if (count >= batch || count <= -batch) {
		unsigned long flags;
		raw_spin_lock_irqsave(&fbc->lock, flags);
		fbc->count += count;
		*delta -= (s32)(count - amount);
		raw_spin_unlock_irqrestore(&fbc->lock, flags);
	} else {
		*delta = (s32)count;
	}
	preempt_enable();
}

s64 __percpu_counter_sum(struct percpu_counter *fbc)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&fbc->lock, flags);
	s64 ret = fbc->count;
	unsigned int cpu;
	for_each_online_cpu(cpu)
		ret += *delta_of(fbc, cpu);
	raw_spin_unlock_irqrestore(&fbc->lock, flags);
	return ret;
}

int __percpu_counter_compare(struct percpu_counter *fbc, s64 rhs, s32 batch)
{
	s64 count = percpu_counter_read(fbc);
	// Far enough apart that the deltas cannot change the answer.
	s64 distance = count > rhs ? count - rhs : rhs - count;
	if (distance > (s64)batch * num_online_cpus())
		return count > rhs ? 1 : -1;
	count = percpu_counter_sum(fbc);
	return count > rhs ? 1 : count < rhs ? -1 : 0;
}

int __init percpu_counter_startup(void)
{
	int ret = __cpuhp_setup_state(CPUHP_AP_ONLINE_DYN, "lib/percpu_cnt:online", true, compute_batch,
	                              nullptr, false);
	WARN_ON(ret < 0);
	ret = __cpuhp_setup_state(CPUHP_PERCPU_CNT_DEAD, "lib/percpu_cnt:dead", false, nullptr, fold_dead_cpu,
	                          false);
	WARN_ON(ret < 0);
	return 0;
}

}

device_initcall(percpu_counter_startup);
