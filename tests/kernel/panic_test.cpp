// Taint text, warning reports and the oops end marker.
#include "ktest.h"
#include <zorva/taint.h>
#include <zorva/bug.h>
#include <zorva/console.h>
#include "log_capture.h"


static void taint_text(struct ktest *t)
{
	unsigned long saved = taint_mask;
	taint_mask = 0;
	KT_EXPECT_STREQ(t, taint_flags_format(), "Not tainted");
	taint_mask = 1UL << TAINT_WARN;
	KT_EXPECT_STREQ(t, taint_flags_format(), "Tainted: G        W      ------------  ");
	taint_mask = (1UL << TAINT_PROPRIETARY_MODULE) | (1UL << TAINT_DIE) | (1UL << TAINT_SUPPORT_29);
	KT_EXPECT_STREQ(t, taint_flags_format(), "Tainted: P      D        ------------ T");
	taint_mask = 0;
	add_taint(TAINT_WARN, LOCKDEP_STILL_OK);
	KT_EXPECT(t, test_taint(TAINT_WARN));
	KT_EXPECT(t, !test_taint(TAINT_DIE));
	taint_mask = saved;
}

static void warning_report(struct ktest *t)
{
	unsigned long saved = taint_mask;
	taint_mask = 0;
	ktest_log::start();
	bool fired = WARN(1, "ktest warning %d\n", 42);
	bool quiet = WARN(0, "never\n");
	ktest_log::stop();
	KT_EXPECT(t, fired);
	KT_EXPECT(t, !quiet);
	KT_EXPECT(t, ktest_log::contains("------------[ cut here ]------------\n"));
	KT_EXPECT(t, ktest_log::contains("WARNING: CPU: 0 PID: 0 at "));
	KT_EXPECT(t, ktest_log::contains("panic_test.cpp:"));
	KT_EXPECT(t, ktest_log::contains("ktest warning 42\n"));
	KT_EXPECT(t, ktest_log::contains("---[ end trace "));
	KT_EXPECT(t, !ktest_log::contains("never"));
	KT_EXPECT(t, test_taint(TAINT_WARN));
	taint_mask = saved;
}

KTEST_SUITE(panic, "panic",
	KTEST_CASE(taint_text),
	KTEST_CASE(warning_report));
