// The per-CPU frequency-update hooks: a CPU-frequency governor registers
// one record per CPU, which the scheduling classes call (rq_freq_update)
// whenever that CPU's utilisation changes.
#include <zorva/sched_cpufreq.h>
#include <zorva/rcupdate.h>
#include <zorva/bug.h>

extern "C" {

DEFINE_PER_CPU(struct freq_update_record *, freq_update_hook);

void cpufreq_add_update_util_hook(int cpu, struct freq_update_record *record,
                                  void (*func)(struct freq_update_record *record, u64 time, unsigned int flags))
{
	if (WARN_ON(!record || !func))
		return;
	if (WARN_ON(per_cpu(freq_update_hook, cpu)))
		return;
	record->func = func;
	rcu_assign_pointer(per_cpu(freq_update_hook, cpu), record);
}

// The governor waits for an RCU-sched grace period before it frees the
// record.
void cpufreq_remove_update_util_hook(int cpu) { rcu_assign_pointer(per_cpu(freq_update_hook, cpu), nullptr); }

}
