// CPU low-power notifications: every listener hears entry and exit; when
// one refuses entry, those before it hear that entry failed and those after
// it hear nothing; a listener that stops the chain with the OK value is no
// refusal.
#include "ktest.h"
#include <zorva/cpu_pm.h>
#include <zorva/errno.h>
#include <zorva/irqflags.h>
#include <zorva/notifier.h>

namespace {

constexpr int kListeners = 4;
unsigned long seen[kListeners][8];	// events per listener
int refuse_at = -1;
int stop_at = -1;

template <int N> int listener(struct notifier_entry *, unsigned long event, void *data)
{
	if (data || event >= 8)
		return NOTIFY_DONE;
	seen[N][event]++;
	if ((event == CPU_PM_ENTER || event == CPU_CLUSTER_PM_ENTER) && N == refuse_at)
		return NOTIFY_STOP_MASK | (NOTIFY_OK + EBUSY);	// refuses with -EBUSY
	if (N == stop_at)
		return NOTIFY_STOP;
	return NOTIFY_OK;
}

// Ahead of the system's own listeners (the interrupt controller's), which
// a refusal or a stop here then keeps out of it.
constexpr int kPriority = 100;
struct notifier_entry entries[kListeners] = {
	{listener<0>, nullptr, kPriority}, {listener<1>, nullptr, kPriority},
	{listener<2>, nullptr, kPriority}, {listener<3>, nullptr, kPriority},
};

void reset() { memset(seen, 0, sizeof(seen)); }

template <class F> int irqs_off(F f)
{
	unsigned long flags;
	local_irq_save(flags);
	int ret = f();
	local_irq_restore(flags);
	return ret;
}

void enter_and_exit(struct ktest *t)
{
	// The chain runs in registration order at equal priority.
	for (auto &e : entries)
		KT_EXPECT_EQ(t, cpu_pm_register_notifier(&e), 0);

	const struct {
		int (*enter)(void);
		int (*exit)(void);
		unsigned long ev_enter, ev_failed, ev_exit;
	} kinds[] = {
		{cpu_pm_enter, cpu_pm_exit, CPU_PM_ENTER, CPU_PM_ENTER_FAILED, CPU_PM_EXIT},
		{cpu_cluster_pm_enter, cpu_cluster_pm_exit, CPU_CLUSTER_PM_ENTER,
		 CPU_CLUSTER_PM_ENTER_FAILED, CPU_CLUSTER_PM_EXIT},
	};
	for (const auto &k : kinds) {
		reset();
		refuse_at = stop_at = -1;
		KT_EXPECT_EQ(t, irqs_off(k.enter), 0);
		KT_EXPECT_EQ(t, irqs_off(k.exit), 0);
		for (int i = 0; i < kListeners; i++)
			KT_EXPECT(t, seen[i][k.ev_enter] == 1 && seen[i][k.ev_exit] == 1 &&
			                 seen[i][k.ev_failed] == 0);

		// The third refuses: the first two hear the failure, the fourth
		// nothing.
		reset();
		refuse_at = 2;
		KT_EXPECT_EQ(t, irqs_off(k.enter), -EBUSY);
		KT_EXPECT(t, seen[0][k.ev_failed] == 1 && seen[1][k.ev_failed] == 1);
		KT_EXPECT(t, seen[2][k.ev_enter] == 1 && seen[2][k.ev_failed] == 0);
		KT_EXPECT(t, seen[3][k.ev_enter] == 0 && seen[3][k.ev_failed] == 0);

		// OK with the stop bit ends the walk but is no error.
		reset();
		refuse_at = -1;
		stop_at = 1;
		KT_EXPECT_EQ(t, irqs_off(k.enter), 0);
		KT_EXPECT(t, seen[1][k.ev_enter] == 1 && seen[2][k.ev_enter] == 0);
	}
	stop_at = -1;
	for (auto &e : entries)
		KT_EXPECT_EQ(t, cpu_pm_unregister_notifier(&e), 0);
	reset();
	KT_EXPECT_EQ(t, irqs_off(cpu_pm_enter), 0);
	KT_EXPECT_EQ(t, seen[0][CPU_PM_ENTER], 0);
	irqs_off(cpu_pm_exit);
}

} // namespace

KTEST_SUITE(cpu_pm, "cpu_pm",
	KTEST_CASE(enter_and_exit));
