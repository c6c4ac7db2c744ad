// Taint text, warning reports and the oops end marker.
#include "ktest.h"
#include <zorva/taint.h>
#include <zorva/bug.h>
#include <zorva/console.h>

namespace {
// A console that keeps what it is given.
char captured[4096];
size_t captured_len;
void capture_write(struct console *, const char *s, unsigned n)
{
	for (unsigned i = 0; i < n && captured_len + 1 < sizeof(captured); i++)
		captured[captured_len++] = s[i];
	captured[captured_len] = 0;
}
struct console capture_console;

void capture_start(void)
{
	captured_len = 0;
	captured[0] = 0;
	capture_console.write = capture_write;
	register_console(&capture_console);
}

void capture_stop(void) { unregister_console(&capture_console); }
} // namespace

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
	capture_start();
	bool fired = WARN(1, "ktest warning %d\n", 42);
	bool quiet = WARN(0, "never\n");
	capture_stop();
	KT_EXPECT(t, fired);
	KT_EXPECT(t, !quiet);
	KT_EXPECT(t, strstr(captured, "------------[ cut here ]------------\n") != nullptr);
	KT_EXPECT(t, strstr(captured, "WARNING: CPU: 0 PID: 0 at ") != nullptr);
	KT_EXPECT(t, strstr(captured, "panic_test.cpp:") != nullptr);
	KT_EXPECT(t, strstr(captured, "ktest warning 42\n") != nullptr);
	KT_EXPECT(t, strstr(captured, "---[ end trace ") != nullptr);
	KT_EXPECT(t, strstr(captured, "never") == nullptr);
	KT_EXPECT(t, test_taint(TAINT_WARN));
	taint_mask = saved;
}

KTEST_SUITE(panic, "panic",
	KTEST_CASE(taint_text),
	KTEST_CASE(warning_report));
