// The lock validator's class table runs out: the report, and the validator
// off for good. A boot of its own, since nothing gives the classes back.
#include "lockdep_report.h"
#include <zorva/irqflags.h>

namespace {

// Each key names eight classes, one per subclass.
constexpr int kKeys = 1100;
struct lockdep_class_key exhaust_keys[kKeys];
struct lockdep_map exhaust_map;

void class_table_exhaustion(struct ktest *t)
{
	static int registered;
	lockdep_report::run([] {
		unsigned long flags;
		local_irq_save(flags);
		for (int k = 0; k < kKeys && debug_locks; k++) {
			lockdep_init_map(&exhaust_map, "ld_exhaust", &exhaust_keys[k], 0);
			for (unsigned int sub = 0; sub < MAX_LOCKDEP_SUBCLASSES && debug_locks; sub++) {
				lock_acquire(&exhaust_map, sub, 0, LOCKDEP_READ_EXCLUSIVE, 1, nullptr, _THIS_IP_);
				if (debug_locks) {
					lock_release(&exhaust_map, 1, _THIS_IP_);
					registered++;
				}
			}
		}
		local_irq_restore(flags);
	});
	static const char *const want[] = {
		"BUG: MAX_LOCKDEP_KEYS too low!",
		"turning off the locking correctness validator.",
	};
	lockdep_report::check(t, "keys", want, ARRAY_SIZE(want));
	KT_EXPECT(t, ktest_log::contains("Call trace:"));
	KT_EXPECT_EQ(t, debug_locks, 0);
	// Every class the table had room for was registered first.
	KT_EXPECT(t, registered > 7000 && registered < 8191);
	KT_EXPECT_EQ(t, ktest_log::count("MAX_LOCKDEP_KEYS"), 1);
}

} // namespace

KTEST_SUITE_LOCK_REPORTS(lockdep_exhaust, "lockdep_exhaust", KTEST_CASE(class_table_exhaustion));
