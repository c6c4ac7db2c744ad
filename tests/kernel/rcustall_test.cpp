// An RCU CPU stall warning, provoked on four CPUs: CPU 2 spins with
// interrupts off inside a read section while a grace period waits for it
// (booted with the shortest stall time-out, 3 s + 5 s); another CPU's tick
// reports it, and the report's lines are checked; once the spinner lets go
// the grace period ends.
#include "ktest.h"
#include "smp_fixture.h"
#include "log_capture.h"
#include <zorva/rcupdate.h>
#include <zorva/rcupdate_wait.h>
#include <zorva/sched.h>
#include <zorva/smp.h>
#include <zorva/jiffies.h>
#include <zorva/console.h>

namespace {

constexpr int kStalledCpu = 2;

bool spin_release;
bool spinning;

void spin_with_interrupts_off(void *)
{
	rcu_read_lock_sched();
	WRITE_ONCE(spinning, true);
	while (!__atomic_load_n(&spin_release, __ATOMIC_ACQUIRE))
		cpu_relax();
	rcu_read_unlock_sched();
	WRITE_ONCE(spinning, false);
}

struct rcu_head gp_head;
bool gp_ended;

void a_spinning_reader_is_reported_as_a_stall(struct ktest *t)
{
	KT_EXPECT(t, ktest_secondaries_up());
	KT_EXPECT_EQ(t, rcu_cpu_stall_timeout, 3);
	ktest_log::start();
	spin_release = false;
	gp_ended = false;
	KT_EXPECT_EQ(t, smp_call_function_single(kStalledCpu, spin_with_interrupts_off, nullptr, 0), 0);
	while (!READ_ONCE(spinning))
		schedule_timeout_uninterruptible(1);

	// A normal grace period that needs the spinning CPU.
	call_rcu_sched(&gp_head, [](struct rcu_head *) { WRITE_ONCE(gp_ended, true); });
	unsigned long deadline = jiffies + 20 * HZ;
	while (!ktest_log::contains("(detected by") && time_before(jiffies, deadline))
		schedule_timeout_uninterruptible(HZ / 10);
	KT_EXPECT(t, !READ_ONCE(gp_ended));
	__atomic_store_n(&spin_release, true, __ATOMIC_RELEASE);
	rcu_barrier_sched();
	KT_EXPECT(t, READ_ONCE(gp_ended));
	// The stalled CPU dumps its stack at its next tick; the run ends only
	// after that dump left the tick (a call to the CPU waits for that) and
	// reached the consoles.
	deadline = jiffies + 5 * HZ;
	while (!ktest_log::contains("Task dump for CPU 2:") && time_before(jiffies, deadline))
		schedule_timeout_uninterruptible(1);
	smp_call_function_single(kStalledCpu, [](void *) {}, nullptr, 1);
	console_lock();
	console_unlock();
	ktest_log::stop();

	KT_EXPECT(t, ktest_log::contains("INFO: rcu_sched detected stalls on CPUs/tasks:\n"));
	// The stalled CPU's line: online and in the grace period's masks; with
	// interrupts off it usually never noticed the grace period start (one
	// already running when it began to spin it may have seen).
	KT_EXPECT(t, ktest_log::in_order("detected stalls on CPUs/tasks:", "\t2-OoN: ("));
	KT_EXPECT(t, ktest_log::in_order("\t2-OoN: (", " GPs behind) idle=") ||
	                 ktest_log::in_order("\t2-OoN: (", " ticks this GP) idle="));
	KT_EXPECT(t, ktest_log::in_order(") idle=", " softirq="));
	KT_EXPECT(t, ktest_log::in_order(" softirq=", " fqs="));
	KT_EXPECT(t, ktest_log::in_order("\t2-OoN: (", "\t(detected by "));
	KT_EXPECT(t, ktest_log::in_order("\t(detected by ", " jiffies, g="));
	KT_EXPECT(t, ktest_log::in_order(" jiffies, g=", ", q="));
	// No other CPU was named.
	KT_EXPECT(t, !ktest_log::contains("\t0-"));
	KT_EXPECT(t, !ktest_log::contains("\t1-"));
	KT_EXPECT(t, !ktest_log::contains("\t3-"));
	// The stalled CPU dumped its stack once it took interrupts again.
	KT_EXPECT(t, ktest_log::contains("Task dump for CPU 2:"));
}

} // namespace

KTEST_SUITE_IN_THREADS(rcustall, "rcustall", KTEST_CASE(a_spinning_reader_is_reported_as_a_stall));
