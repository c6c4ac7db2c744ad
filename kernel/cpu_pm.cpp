// CPU low-power notifications: a notifier chain run on the CPU that enters
// or leaves a state in which its registers may be lost. Registration takes
// a lock; the calls run with interrupts off on the CPU concerned.
#include <zorva/cpu_pm.h>
#include <zorva/notifier.h>
#include <zorva/spinlock.h>

namespace {

struct raw_notifier_head cpu_pm_chain = RAW_NOTIFIER_INIT(cpu_pm_chain);
DEFINE_RAW_SPINLOCK(cpu_pm_lock);

// Runs the chain for event; with nr_to_call >= 0 at most that many
// callbacks; *nr_calls counts the callbacks run.
int notify(unsigned long event, int nr_to_call, int *nr_calls)
{
	int ret = NOTIFY_DONE;
	unsigned long flags;

	raw_spin_lock_irqsave(&cpu_pm_lock, flags);
	for (struct notifier_entry *nb = cpu_pm_chain.head; nb && nr_to_call; nb = nb->next) {
		ret = nb->notifier_call(nb, event, nullptr);
		if (nr_calls)
			(*nr_calls)++;
		if (nr_to_call > 0)
			nr_to_call--;
		if (ret & NOTIFY_STOP_MASK)
			break;
	}
	raw_spin_unlock_irqrestore(&cpu_pm_lock, flags);
	return ret;
}

// A callback refuses with NOTIFY_STOP_MASK | (NOTIFY_OK - error).
int notifier_to_errno(int ret)
{
	ret &= ~NOTIFY_STOP_MASK;
	return ret > NOTIFY_OK ? NOTIFY_OK - ret : 0;
}

} // namespace

extern "C" {

int cpu_pm_register_notifier(struct notifier_entry *nb)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&cpu_pm_lock, flags);
	int ret = raw_notifier_chain_register(&cpu_pm_chain, nb);
	raw_spin_unlock_irqrestore(&cpu_pm_lock, flags);
	return ret;
}

int cpu_pm_unregister_notifier(struct notifier_entry *nb)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&cpu_pm_lock, flags);
	int ret = raw_notifier_chain_unregister(&cpu_pm_chain, nb);
	raw_spin_unlock_irqrestore(&cpu_pm_lock, flags);
	return ret;
}

int cpu_pm_enter(void)
{
	int nr_calls = 0;
	int ret = notifier_to_errno(notify(CPU_PM_ENTER, -1, &nr_calls));
	if (ret)
		notify(CPU_PM_ENTER_FAILED, nr_calls - 1, nullptr);
	return ret;
}

int cpu_pm_exit(void)
{
	return notifier_to_errno(notify(CPU_PM_EXIT, -1, nullptr));
}

}
