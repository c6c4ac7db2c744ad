// Per-CPU counters on the host, following the counter's rules: each CPU's
// delta is folded into the shared count once it reaches the batch; the
// exact sum adds the online CPUs' deltas. Host code runs as CPU 0.
#include <cstdlib>
#include <zorva/percpu_counter.h>
#include <zorva/cpumask.h>
#include <zorva/errno.h>

extern "C" {

int percpu_counter_batch = 32;

int __percpu_counter_init(struct percpu_counter *fbc, s64 amount, gfp_t, struct lockdep_class_key *key)
{
	raw_spin_lock_init(&fbc->lock);
	fbc->count = amount;
	fbc->counters = (s32 *)calloc(CONFIG_NR_CPUS, sizeof(s32));
	return fbc->counters ? 0 : -ENOMEM;
}

void percpu_counter_destroy(struct percpu_counter *fbc)
{
	free(fbc->counters);
	fbc->counters = nullptr;
}

void percpu_counter_set(struct percpu_counter *fbc, s64 amount)
{
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++)
		fbc->counters[cpu] = 0;
	fbc->count = amount;
}

void percpu_counter_add_batch(struct percpu_counter *fbc, s64 amount, s32 batch)
{
	s32 *delta = &fbc->counters[smp_processor_id()];
	s64 c = *delta + amount;
	if (c >= batch || c <= -batch) {
		fbc->count += c;
		*delta = 0;
	} else {
		*delta = (s32)c;
	}
}

s64 __percpu_counter_sum(struct percpu_counter *fbc)
{
	s64 sum = fbc->count;
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++)
		if (cpumask_test_cpu(cpu, cpu_online_mask))
			sum += fbc->counters[cpu];
	return sum;
}

}
