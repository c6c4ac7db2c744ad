// Running a lock-validator scenario and checking the report it prints, line
// by line. A scenario starts from a reset validator (lock debugging on, no
// lock held, the chain cache empty) and the log captured; classes and the
// dependency graph persist between scenarios, so each uses locks of its own.
//
// Expected lines are patterns: '~' matches any run of characters, "$C" is
// the current task ("comm/pid"), "$I" the kernel identification line,
// "@trace" one or more lines of a saved stack trace ("   func+0x../0x..").
// Matching starts at the first line that matches the first pattern.
#pragma once

#include "ktest.h"
#include "log_capture.h"
#include <zorva/lockdep.h>
#include <zorva/debug_locks.h>
#include <zorva/printk.h>
#include <zorva/sched.h>
#include <zorva/sprintf.h>
#include <zorva/taint.h>
#include <zorva/version.h>

namespace lockdep_report {

inline bool glob_line(const char *p, const char *s, const char *end)
{
	for (; *p; p++, s++) {
		if (*p == '~') {
			for (const char *t = end; t >= s; t--)
				if (glob_line(p + 1, t, end))
					return true;
			return false;
		}
		if (s == end || *s != *p)
			return false;
	}
	return s == end;
}

// "$C" and "$I" replaced.
inline void expand(const char *pat, char *out, size_t size)
{
	char comm[40], ident[160];
	const char *v = zorva_version;
	int wlen = 0;

	while (v[wlen] && v[wlen] != ' ')
		wlen++;
	snprintf(comm, sizeof(comm), "%s/%d", current->comm, current->pid);
	snprintf(ident, sizeof(ident), "%s %.*s %s", zorva_release, wlen, v, taint_flags_format());
	size_t n = 0;
	for (const char *p = pat; *p && n + 1 < size; p++) {
		const char *sub = nullptr;
		if (p[0] == '$' && p[1] == 'C')
			sub = comm;
		else if (p[0] == '$' && p[1] == 'I')
			sub = ident;
		if (sub) {
			for (; *sub && n + 1 < size; sub++)
				out[n++] = *sub;
			p++;
		} else {
			out[n++] = *p;
		}
	}
	out[n] = '\0';
}

struct line {
	const char *s;
	const char *end;
};

// Where the next line starts, or null at the end of the capture.
inline bool next_line(const char *&pos, line &l)
{
	const char *end = ktest_log::text + ktest_log::len;
	if (pos >= end)
		return false;
	l.s = pos;
	while (pos < end && *pos != '\n')
		pos++;
	l.end = pos;
	if (pos < end)
		pos++;
	// The console's time stamp "[    0.000000] " is not part of the line.
	if (l.end - l.s >= 15 && l.s[0] == '[' && l.s[13] == ']' && l.s[14] == ' ')
		l.s += 15;
	return true;
}

inline void dump_capture(void)
{
	const char *pos = ktest_log::text;
	line l;

	printk("--- captured log ---\n");
	while (next_line(pos, l))
		printk("| %.*s\n", (int)(l.end - l.s), l.s);
	printk("--- end of captured log ---\n");
}

// Checks that the captured log holds the expected lines in sequence.
inline bool check(struct ktest *t, const char *name, const char *const *pats, size_t n)
{
	char want[256];
	const char *pos = ktest_log::text;
	line l;

	expand(pats[0], want, sizeof(want));
	for (;;) {
		if (!next_line(pos, l)) {
			ktest_fail(t, __FILE__, __LINE__, "%s: no line \"%s\"", name, want);
			dump_capture();
			return false;
		}
		if (glob_line(want, l.s, l.end))
			break;
	}
	for (size_t i = 1; i < n; i++) {
		bool trace = !strcmp(pats[i], "@trace");
		if (trace)
			strscpy(want, " ~+0x~/0x~", sizeof(want));
		else
			expand(pats[i], want, sizeof(want));
		const char *at = pos;
		if (!next_line(pos, l) || !glob_line(want, l.s, l.end)) {
			ktest_fail(t, __FILE__, __LINE__, "%s: line %zu: want \"%s\", got \"%.*s\"", name, i, want,
			           pos > at ? (int)(l.end - l.s) : 0, pos > at ? l.s : "");
			dump_capture();
			return false;
		}
		if (trace) {
			const char *before = pos;
			while (next_line(pos, l) && glob_line(want, l.s, l.end))
				before = pos;
			pos = before;
		}
	}
	// A report that announces its stack dump has one.
	if (!strcmp(pats[n - 1], "stack backtrace:") && !ktest_log::find("Call trace:", pos)) {
		ktest_fail(t, __FILE__, __LINE__, "%s: no stack dump", name);
		return false;
	}
	return true;
}

// Runs a scenario from a reset validator with the log captured. The
// validator is reset again afterwards for the next scenario.
template <class F> void run(F scenario)
{
	int level = console_loglevel;
	lockdep_reset();
	ktest_log::start();
	scenario();
	ktest_log::stop();
	console_loglevel = level;
}

// Whether the capture holds any report of the validator.
inline bool any_report(void)
{
	static const char *const marks[] = {"WARNING:", "BUG:", "INFO:", "DEBUG_LOCKS_WARN_ON"};
	for (const char *m : marks)
		if (ktest_log::contains(m))
			return true;
	return false;
}

} // namespace lockdep_report
