// CPU low-power notifications: one atomic chain that the idle drivers and
// the CPU suspend code call when a CPU or its cluster enters or leaves a
// low-power state, so that the owners of the state the hardware loses (the
// interrupt controller's CPU interface, timers, FP/SIMD, counters, debug
// registers) save and restore it. A listener that refuses entry makes the
// ones before it hear that entry failed. System suspend sends the same
// events from its last step on the boot CPU.
#include <zorva/cpu_pm.h>
#include <zorva/notifier.h>
#include <zorva/init.h>
#include <zorva/irqflags.h>
#include <zorva/rcupdate.h>
#include <zorva/syscore_ops.h>

namespace {

struct atomic_notifier_head cpu_pm_chain = ATOMIC_NOTIFIER_INIT(cpu_pm_chain);

// A refusing listener answers NOTIFY_STOP_MASK | (NOTIFY_OK - error).
int notifier_to_error(int ret)
{
	ret &= ~NOTIFY_STOP_MASK;
	return ret > NOTIFY_OK ? NOTIFY_OK - ret : 0;
}

// Runs the chain with RCU watching: the idle loop calls here while RCU may
// consider this CPU idle.
int notify(unsigned long event, int nr_to_call, int *nr_calls)
{
	unsigned long flags;
	local_irq_save(flags);
	rcu_irq_enter();
	int ret = __atomic_notifier_call_chain(&cpu_pm_chain, event, nullptr, nr_to_call, nr_calls);
	rcu_irq_exit();
	local_irq_restore(flags);
	return notifier_to_error(ret);
}

int enter(unsigned long event, unsigned long failed)
{
	int nr_calls = 0;
	int ret = notify(event, -1, &nr_calls);
	// Those before the refusing listener hear that entry failed.
	if (ret)
		notify(failed, nr_calls - 1, nullptr);
	return ret;
}

int cpu_pm_suspend(void)
{
	int ret = cpu_pm_enter();
	if (ret)
		return ret;
	return cpu_cluster_pm_enter();
}

void cpu_pm_resume(void)
{
	cpu_cluster_pm_exit();
	cpu_pm_exit();
}

struct syscore_ops cpu_pm_syscore_ops = {{}, cpu_pm_suspend, cpu_pm_resume, nullptr};

int __init cpu_pm_init(void)
{
	register_syscore_ops(&cpu_pm_syscore_ops);
	return 0;
}

} // namespace

core_initcall(cpu_pm_init);

extern "C" {

int cpu_pm_register_notifier(struct notifier_entry *nb)
{
	return atomic_notifier_chain_register(&cpu_pm_chain, nb);
}

int cpu_pm_unregister_notifier(struct notifier_entry *nb)
{
	return atomic_notifier_chain_unregister(&cpu_pm_chain, nb);
}

int cpu_pm_enter(void) { return enter(CPU_PM_ENTER, CPU_PM_ENTER_FAILED); }
int cpu_pm_exit(void) { return notify(CPU_PM_EXIT, -1, nullptr); }
int cpu_cluster_pm_enter(void) { return enter(CPU_CLUSTER_PM_ENTER, CPU_CLUSTER_PM_ENTER_FAILED); }
int cpu_cluster_pm_exit(void) { return notify(CPU_CLUSTER_PM_EXIT, -1, nullptr); }

}
