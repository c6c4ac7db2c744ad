// The membarrier system call: a process imposes a full memory barrier on
// every CPU that runs one of its threads (private expedited, once it has
// registered), or on all CPUs through a grace period (shared), so that
// fast user-space synchronisation can leave barriers out of its common
// path. It relies on the full barriers the scheduler issues around a
// change of a run queue's current task.
#include "sched.h"
#include <zorva/smp.h>
#include <zorva/tick.h>
#include <zorva/slab.h>
#include <zorva/mm_types.h>
#include <zorva/cpuhotplug.h>

#define MEMBARRIER_CMD_QUERY 0
#define MEMBARRIER_CMD_SHARED 1
#define MEMBARRIER_CMD_PRIVATE_EXPEDITED 8
#define MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED 16
#define MEMBARRIER_CMD_BITMASK                                                                       \
	(MEMBARRIER_CMD_SHARED | MEMBARRIER_CMD_PRIVATE_EXPEDITED | MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED)
#define MEMBARRIER_STATE_PRIVATE_EXPEDITED 0x1

namespace {

void ipi_mb(void *info) { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

int private_expedited(void)
{
	struct mm_struct *mm = current->mm;

	if (!mm || !(atomic_read(&mm->membarrier_state) & MEMBARRIER_STATE_PRIVATE_EXPEDITED))
		return -EPERM;
	if (num_online_cpus() == 1)
		return 0;
	// Orders the caller's earlier accesses before the scan.
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	cpumask_var_t tmpmask = nullptr;
	bool fallback = !zalloc_cpumask_var(&tmpmask, GFP_NOWAIT);

	cpus_read_lock();
	unsigned int cpu;
	for_each_online_cpu(cpu) {
		if (cpu == raw_smp_processor_id())
			continue;
		rcu_read_lock();
		struct task_struct *p = READ_ONCE(cpu_rq(cpu)->curr);
		bool same = p && p->mm == mm;
		rcu_read_unlock();
		if (!same)
			continue;
		if (fallback)
			smp_call_function_single((int)cpu, ipi_mb, nullptr, 1);
		else
			cpumask_set_cpu(cpu, tmpmask);
	}
	if (!fallback) {
		preempt_disable();
		smp_call_function_many(tmpmask, ipi_mb, nullptr, 1);
		preempt_enable();
		free_cpumask_var(tmpmask);
	}
	cpus_read_unlock();
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	return 0;
}

// The shared form waits for every CPU to pass a switch, which the
// adaptive-tick mode cannot guarantee.
bool shared_unsupported(void) { return READ_ONCE(tick_nohz_full_running); }

} // namespace

extern "C" long sys_membarrier(int cmd, int flags)
{
	if (flags)
		return -EINVAL;
	switch (cmd) {
	case MEMBARRIER_CMD_QUERY: {
		int supported = MEMBARRIER_CMD_BITMASK;
		if (shared_unsupported())
			supported &= ~MEMBARRIER_CMD_SHARED;
		return supported;
	}
	case MEMBARRIER_CMD_SHARED:
		if (shared_unsupported())
			return -EINVAL;
		if (num_online_cpus() > 1)
			synchronize_sched();
		return 0;
	case MEMBARRIER_CMD_PRIVATE_EXPEDITED:
		return private_expedited();
	case MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED: {
		struct mm_struct *mm = current->mm;
		if (mm && !(atomic_read(&mm->membarrier_state) & MEMBARRIER_STATE_PRIVATE_EXPEDITED))
			__atomic_fetch_or(&mm->membarrier_state.counter, MEMBARRIER_STATE_PRIVATE_EXPEDITED,
			                  __ATOMIC_SEQ_CST);
		return 0;
	}
	default:
		return -EINVAL;
	}
}
