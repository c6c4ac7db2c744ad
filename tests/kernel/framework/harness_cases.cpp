// Suites that must fail: each breaks a run in one of the ways the harness has
// to catch (tests/kernel/harness.cmake runs them and passes only when the run
// is reported as failed, for the right reason and without waiting for a
// timeout). They live outside tests/kernel/*_test.cpp so that no ordinary
// suite run selects them.
#include "ktest.h"
#include <zorva/panic.h>
#include <zorva/reboot.h>
#include <zorva/lockdep.h>

namespace {

void a_case_that_fails(struct ktest *t)
{
	KT_EXPECT_EQ(t, 1 + 1, 3);
}

// The failure is logged, then the machine goes down before any closing line.
void fails_then_powers_off(struct ktest *t)
{
	ktest_fail(t, __FILE__, __LINE__, "planted failure");
	kernel_power_off();
}

void fails_then_restarts(struct ktest *t)
{
	ktest_fail(t, __FILE__, __LINE__, "planted failure");
	kernel_restart(nullptr);
}

void panics(struct ktest *)
{
	panic("planted by the harness check");
}

void oopses(struct ktest *t)
{
	KT_EXPECT_EQ(t, *(volatile int *)8, 0);
}

// Straight to the firmware: no kernel path sees the machine go down, so only
// the missing closing line tells.
void firmware_power_off(struct ktest *t)
{
	if (pm_power_off)
		pm_power_off();
	ktest_fail(t, __FILE__, __LINE__, "no firmware power-off");
}

// Releases a lock it never took: the validator reports, in a suite that did
// not say it expects reports, so the run's verdict fails it.
void releases_unheld_lock(struct ktest *)
{
	static struct lockdep_class_key key;
	static struct lockdep_map map;
	lockdep_init_map(&map, "harness_lock", &key, 0);
	lock_release(&map, 1, _THIS_IP_);
}

// Declares that it takes the machine down, then returns.
void forgets_to_power_off(struct ktest *) {}

} // namespace

KTEST_SUITE(harness_fails, "harness.fails", KTEST_CASE(a_case_that_fails));
KTEST_SUITE(harness_power_off, "harness.fails_then_powers_off", KTEST_CASE(fails_then_powers_off));
KTEST_SUITE(harness_restart, "harness.fails_then_restarts", KTEST_CASE(fails_then_restarts));
KTEST_SUITE(harness_panics, "harness.panics", KTEST_CASE(panics));
KTEST_SUITE(harness_oopses, "harness.oopses", KTEST_CASE(oopses));
KTEST_SUITE(harness_firmware_off, "harness.firmware_power_off", KTEST_CASE(firmware_power_off));
KTEST_SUITE(harness_lock_report, "harness.lock_report", KTEST_CASE(releases_unheld_lock));
KTEST_SUITE_ENDING(harness_forgets, "harness.forgets_to_power_off", KTEST_ENDS_MACHINE_DOWN,
	KTEST_CASE(forgets_to_power_off));

// A suite without cases: its run reports "0 passed, 0 failed".
static const struct ktest_suite harness_no_cases __used __section(".ktest.suites") __aligned(8) = {
	"harness.no_cases", nullptr, 0, nullptr, KTEST_RETURNS};
