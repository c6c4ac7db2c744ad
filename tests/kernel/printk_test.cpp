// The kernel log writer: record layout, level prefixes, continuation lines,
// the ring's wrap and truncation, record formatting and the ring size.
#include "ktest.h"
#include "log_fixture.h"
#include <zorva/sched_clock.h>
#include <zorva/version.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/jiffies.h>
#include <asm/irqflags.h>

namespace {

alignas(8) char ring[16384];

u16 get_u16(const char *p)
{
	u16 v;
	memcpy(&v, p, sizeof(v));
	return v;
}

u64 get_u64(const char *p)
{
	u64 v;
	memcpy(&v, p, sizeof(v));
	return v;
}

// The record stored with sequence number `seq` (counting from the first
// record of the isolated ring).
struct printk_log *record_by_seq(u64 seq)
{
	u32 idx = log_first_idx;
	for (u64 s = log_first_seqnum; s < seq; s++)
		idx = log_record_next(idx);
	return log_record_at(idx);
}

bool record_text_is(const struct printk_log *msg, const char *text)
{
	return msg->text_len == strlen(text) && !memcmp(log_record_text(msg), text, msg->text_len);
}

void record_layout(struct ktest *t)
{
	isolated_log iso(ring, sizeof(ring));
	memset(ring, 0xaa, sizeof(ring));

	KT_EXPECT_EQ(t, printk_emit(0, LOGLEVEL_DEFAULT, nullptr, 0, KERN_WARNING "hello\n"), 5);
	// Header: time stamp, len, text_len, dict_len, facility, flags | level << 5.
	KT_EXPECT(t, get_u64(ring) <= sched_clock());
	KT_EXPECT_EQ(t, get_u16(ring + 8), 24);
	KT_EXPECT_EQ(t, get_u16(ring + 10), 5);
	KT_EXPECT_EQ(t, get_u16(ring + 12), 0);
	KT_EXPECT_EQ(t, (u8)ring[14], 0);
	KT_EXPECT_EQ(t, (u8)ring[15], (4 << 5) | LOGF_NEWLINE | LOGF_PREFIX);
	KT_EXPECT_MEMEQ(t, ring + 16, "hello\0\0\0", 8);
	KT_EXPECT_EQ(t, log_next_idx, 24);
	KT_EXPECT_EQ(t, log_next_seqnum, 1);

	// A dictionary follows the text and marks the record as a whole line.
	static const char dict[] = "SUBSYSTEM=x\0DEVICE=y";
	KT_EXPECT_EQ(t, printk_emit(0, 6, dict, sizeof(dict) - 1, "dev msg"), 7);
	const char *r = ring + 24;
	KT_EXPECT_EQ(t, get_u16(r + 8), 44);
	KT_EXPECT_EQ(t, get_u16(r + 10), 7);
	KT_EXPECT_EQ(t, get_u16(r + 12), sizeof(dict) - 1);
	KT_EXPECT_EQ(t, (u8)r[15], (6 << 5) | LOGF_NEWLINE | LOGF_PREFIX);
	KT_EXPECT_MEMEQ(t, r + 16, "dev msg", 7);
	KT_EXPECT_MEMEQ(t, r + 23, dict, sizeof(dict) - 1);
	KT_EXPECT_EQ(t, (u8)r[43], 0);

	// Other facilities keep their text as it is.
	KT_EXPECT_EQ(t, printk_emit(3, 5, nullptr, 0, KERN_CRIT "raw\n"), 5);
	r = ring + 68;
	KT_EXPECT_EQ(t, (u8)r[14], 3);
	KT_EXPECT_EQ(t, (u8)r[15], (5 << 5) | LOGF_NEWLINE);
	KT_EXPECT_MEMEQ(t, r + 16, KERN_CRIT "raw", 5);
	KT_EXPECT_EQ(t, log_next_seqnum, 3);
}

struct prefix_case {
	int facility;
	int level;
	const char *fmt;
	int want_level;
	unsigned int want_flags;
	const char *want_text;
};

void level_prefixes(struct ktest *t)
{
	static const prefix_case cases[] = {
		{0, -1, KERN_WARNING KERN_CONT "abc\n", 4, LOGF_PREFIX | LOGF_CONT | LOGF_NEWLINE, "abc"},
		{0, -1, KERN_DEFAULT "def\n", 4, LOGF_PREFIX | LOGF_NEWLINE, "def"},
		{0, -1, "plain\n", 4, LOGF_NEWLINE, "plain"},
		{0, -1, KERN_INFO KERN_ERR "first wins\n", 6, LOGF_PREFIX | LOGF_NEWLINE, "first wins"},
		{0, 2, KERN_NOTICE "given level\n", 2, LOGF_PREFIX | LOGF_NEWLINE, "given level"},
		{0, -1, "\001xodd\n", 4, LOGF_NEWLINE, "\001xodd"},
		{0, -1, KERN_ERR "\n", 3, LOGF_PREFIX | LOGF_NEWLINE, ""},
		{1, -1, KERN_ERR "user\n", 4, LOGF_NEWLINE, KERN_ERR "user"},
	};
	isolated_log iso(ring, sizeof(ring));

	for (size_t i = 0; i < ARRAY_SIZE(cases); i++) {
		const prefix_case &c = cases[i];
		u64 seq = log_next_seqnum;
		int n = printk_emit(c.facility, c.level, nullptr, 0, "%s", c.fmt);
		struct printk_log *msg = record_by_seq(seq);
		if (log_next_seqnum != seq + 1 || msg->level != c.want_level ||
		    msg->flags != c.want_flags || !record_text_is(msg, c.want_text) ||
		    n != (int)strlen(c.want_text))
			ktest_fail(t, __FILE__, __LINE__, "case %zu: level %d flags %d len %d returned %d",
			           i, msg->level, msg->flags, msg->text_len, n);
	}

	// The default level follows the default message level.
	default_message_loglevel = 6;
	u64 seq = log_next_seqnum;
	printk("default\n");
	KT_EXPECT_EQ(t, record_by_seq(seq)->level, 6);
}

// A task that is not the current one, for continuation owners.
struct task_struct other_task;

void continuation_lines(struct ktest *t)
{
	isolated_log iso(ring, sizeof(ring));
	other_task = *current;

	// Same task: one record with both fragments.
	KT_EXPECT_EQ(t, printk("twenty bytes of text"), 20);
	KT_EXPECT_EQ(t, pr_cont(" and more\n"), 9);
	KT_EXPECT_EQ(t, log_next_seqnum, 1);
	KT_EXPECT(t, record_text_is(record_by_seq(0), "twenty bytes of text and more"));
	KT_EXPECT_EQ(t, record_by_seq(0)->flags, LOGF_NEWLINE);

	// Another task's fragment: the line before is stored on its own.
	printk("first");
	run_as_task(&other_task, [] { printk(KERN_CONT "second\n"); });
	KT_EXPECT_EQ(t, log_next_seqnum, 3);
	KT_EXPECT(t, record_text_is(record_by_seq(1), "first"));
	KT_EXPECT_EQ(t, record_by_seq(1)->flags, 0);
	KT_EXPECT(t, record_text_is(record_by_seq(2), "second"));
	KT_EXPECT_EQ(t, record_by_seq(2)->flags, LOGF_CONT | LOGF_NEWLINE);

	// A new message ends the line.
	printk("part");
	printk(KERN_INFO "new\n");
	KT_EXPECT_EQ(t, log_next_seqnum, 5);
	KT_EXPECT(t, record_text_is(record_by_seq(3), "part"));
	KT_EXPECT_EQ(t, record_by_seq(3)->level, 4);
	KT_EXPECT(t, record_text_is(record_by_seq(4), "new"));

	// A bare continuation newline ends the line and stores nothing else.
	printk("open");
	KT_EXPECT_EQ(t, pr_cont("\n"), 0);
	KT_EXPECT_EQ(t, log_next_seqnum, 6);
	KT_EXPECT(t, record_text_is(record_by_seq(5), "open"));
	KT_EXPECT_EQ(t, record_by_seq(5)->flags, LOGF_NEWLINE);

	// An empty continuation fragment of another task only flushes.
	printk("x");
	int n = 0;
	run_as_task(&other_task, [&] { n = printk(KERN_CONT ""); });
	KT_EXPECT_EQ(t, n, 0);
	KT_EXPECT_EQ(t, log_next_seqnum, 7);
	KT_EXPECT_EQ(t, line_cont_buffer.len, 0);
}

void continuation_limits(struct ktest *t)
{
	static char a500[501], b500[501], c800[801];
	memset(a500, 'a', 500);
	memset(b500, 'b', 500);
	memset(c800, 'c', 800);
	isolated_log iso(ring, sizeof(ring));

	// Two fragments that do not fit the line together: two records.
	printk("%s", a500);
	KT_EXPECT_EQ(t, log_next_seqnum, 0);
	pr_cont("%s", b500);
	KT_EXPECT_EQ(t, log_next_seqnum, 1);
	pr_cont("\n");
	KT_EXPECT_EQ(t, log_next_seqnum, 2);
	KT_EXPECT(t, record_text_is(record_by_seq(0), a500));
	KT_EXPECT(t, record_text_is(record_by_seq(1), b500));
	KT_EXPECT_EQ(t, record_by_seq(1)->flags, LOGF_CONT | LOGF_NEWLINE);

	// A line above 80 % of the buffer is stored at once.
	printk("%s", c800);
	KT_EXPECT_EQ(t, log_next_seqnum, 3);
	KT_EXPECT_EQ(t, record_by_seq(2)->text_len, 800);
	KT_EXPECT_EQ(t, record_by_seq(2)->flags, 0);

	// Extended consoles take every fragment as its own record.
	ext_console_count = 1;
	printk("a");
	pr_cont("b\n");
	ext_console_count = 0;
	KT_EXPECT_EQ(t, log_next_seqnum, 5);
	KT_EXPECT(t, record_text_is(record_by_seq(3), "a"));
	KT_EXPECT(t, record_text_is(record_by_seq(4), "b"));
	KT_EXPECT_EQ(t, record_by_seq(4)->flags, LOGF_CONT | LOGF_NEWLINE);
}

// Records of 20 text bytes take 36 bytes: three fill a 128-byte ring up to
// index 108. A fourth record of 20 bytes would still fit before the end, but
// not with room for a later wrap header: it goes to index 0.
void ring_wrap(struct ktest *t)
{
	alignas(8) static char small[128];
	u32 first_idx, next_idx, clear_idx_after, wrap_next;
	u64 first_seq, next_seq, clear_seq_after;
	bool wrap_reads_zero, header_zero = true;
	char walk[96] = "";

	{
		isolated_log iso(small, sizeof(small));
		memset(small, 0xaa, sizeof(small));
		for (int i = 0; i < 3; i++)
			printk("record number %06d\n", i);
		printk("wrap\n");
		first_idx = log_first_idx;
		first_seq = log_first_seqnum;
		next_idx = log_next_idx;
		next_seq = log_next_seqnum;
		clear_idx_after = clear_idx;
		clear_seq_after = clear_seqnum;
		for (int i = 108; i < 124; i++)
			header_zero &= small[i] == 0;
		wrap_reads_zero = log_record_at(108) == (struct printk_log *)small;
		wrap_next = log_record_next(108);
		// A reader walking from the oldest record follows the wrap.
		size_t w = 0;
		u64 seq = log_first_seqnum;
		for (u32 idx = log_first_idx; seq < log_next_seqnum; idx = log_record_next(idx), seq++) {
			struct printk_log *msg = log_record_at(idx);
			memcpy(walk + w, log_record_text(msg), msg->text_len);
			w += msg->text_len;
			walk[w++] = '|';
		}
		walk[w] = 0;
	}
	// Exactly one old record made room.
	KT_EXPECT_EQ(t, first_seq, 1);
	KT_EXPECT_EQ(t, first_idx, 36);
	KT_EXPECT_EQ(t, next_seq, 4);
	KT_EXPECT_EQ(t, next_idx, 20);
	KT_EXPECT(t, header_zero);
	KT_EXPECT(t, wrap_reads_zero);
	KT_EXPECT_EQ(t, wrap_next, 20);
	KT_EXPECT_STREQ(t, walk, "record number 000001|record number 000002|wrap|");
	// The clear position pointed at the dropped record and moved forward.
	KT_EXPECT_EQ(t, clear_seq_after, 1);
	KT_EXPECT_EQ(t, clear_idx_after, 36);
}

void ring_truncation(struct ktest *t)
{
	alignas(8) static char small[256], tiny[32], big[128 * 1024];
	static char long_text[301], huge_dict[70000];
	int stored, dropped, huge;
	u64 tiny_next;
	char text[80] = "";
	u32 huge_len, huge_dict_len, huge_next;
	memset(long_text, 'x', 300);

	{
		// Longer than the whole ring: cut to a quarter of it.
		isolated_log iso(small, sizeof(small));
		stored = printk("%s\n", long_text);
		struct printk_log *msg = log_record_at(log_first_idx);
		memcpy(text, log_record_text(msg), min((size_t)msg->text_len, sizeof(text) - 1));
	}
	KT_EXPECT_EQ(t, stored, 64 + 11);
	KT_EXPECT(t, !memcmp(text, long_text, 64) && !strcmp(text + 64, "<truncated>"));

	{
		// Not even the cut text fits: dropped.
		isolated_log iso(tiny, sizeof(tiny));
		dropped = printk("%s\n", long_text);
		tiny_next = log_next_seqnum;
	}
	KT_EXPECT_EQ(t, dropped, 0);
	KT_EXPECT_EQ(t, tiny_next, 0);

	{
		// A dictionary that would overflow the 16-bit record length is
		// dropped, however large the ring.
		isolated_log iso(big, sizeof(big));
		huge = printk_emit(0, 6, huge_dict, sizeof(huge_dict), "d\n");
		struct printk_log *msg = log_record_at(0);
		huge_len = msg->len;
		huge_dict_len = msg->dict_len;
		huge_next = log_next_idx;
		memcpy(text, log_record_text(msg), msg->text_len);
		text[msg->text_len] = 0;
	}
	KT_EXPECT_EQ(t, huge, 12);
	KT_EXPECT_STREQ(t, text, "d<truncated>");
	KT_EXPECT_EQ(t, huge_dict_len, 0);
	KT_EXPECT_EQ(t, huge_len, 28);
	KT_EXPECT_EQ(t, huge_next, 28);
}

// A record built by hand: 1.234567891 s, facility 3, level 6.
struct hand_record {
	alignas(8) struct printk_log hdr;
	char text[32];
};

void make_record(hand_record *r, u64 ts, int facility, int level, unsigned flags, const char *text)
{
	memset(r, 0, sizeof(*r));
	r->hdr.ts_nsec = ts;
	r->hdr.facility = (u8)facility;
	r->hdr.level = level;
	r->hdr.flags = flags;
	r->hdr.text_len = (u16)strlen(text);
	memcpy(r->text, text, strlen(text));
}

void record_text_forms(struct ktest *t)
{
	hand_record r;
	char buf[128];
	bool saved_time = printk_time;
	make_record(&r, 1234567891ULL, 3, 6, 0, "one\ntwo");

	struct {
		bool syslog;
		bool time;
		const char *want;
	} forms[] = {
		{true, true, "<30>[    1.234567] one\n<30>[    1.234567] two\n"},
		{false, true, "[    1.234567] one\n[    1.234567] two\n"},
		{true, false, "<30>one\n<30>two\n"},
		{false, false, "one\ntwo\n"},
	};
	for (auto &f : forms) {
		printk_time = f.time;
		size_t n = log_record_format_text(&r.hdr, f.syslog, buf, sizeof(buf));
		buf[n] = 0;
		KT_EXPECT_STREQ(t, buf, f.want);
		KT_EXPECT_EQ(t, log_record_format_text(&r.hdr, f.syslog, nullptr, 0), n);
	}
	printk_time = true;

	// A line is written only when it and its newline fit with room to
	// spare; the first line that does not fit ends the output.
	KT_EXPECT_EQ(t, log_record_format_text(&r.hdr, true, buf, 24), 23);
	KT_EXPECT_EQ(t, log_record_format_text(&r.hdr, true, buf, 23), 0);

	// Counting matches writing for wide priorities and long uptimes.
	static const struct {
		u64 ts;
		int facility, level;
	} wide[] = {{0, 0, 0}, {123456000000000ULL, 1, 2}, {5, 12, 7}, {99999999999999ULL, 125, 7}};
	for (auto &w : wide) {
		make_record(&r, w.ts, w.facility, w.level, 0, "x");
		size_t n = log_record_format_text(&r.hdr, true, buf, sizeof(buf));
		KT_EXPECT_EQ(t, log_record_format_text(&r.hdr, true, nullptr, 0), n);
	}
	printk_time = saved_time;
}

void record_extended_forms(struct ktest *t)
{
	hand_record r;
	char buf[128];
	size_t n;

	make_record(&r, 1234567891ULL, 3, 6, 0, "x");
	n = log_record_format_ext_header(buf, sizeof(buf), &r.hdr, 42);
	buf[n] = 0;
	KT_EXPECT_STREQ(t, buf, "30,42,1234567,-;");
	make_record(&r, 0, 0, 4, LOGF_CONT, "x");
	n = log_record_format_ext_header(buf, sizeof(buf), &r.hdr, 7);
	buf[n] = 0;
	KT_EXPECT_STREQ(t, buf, "4,7,0,c;");

	// Control bytes, bytes above 0x7e and backslashes are escaped; the
	// dictionary's entries follow one a line, indented by a blank.
	static const char text[] = "a\\b\001\377";
	static const char dict[] = "K=v\0L=\177";
	n = log_record_format_ext_body(buf, sizeof(buf), dict, sizeof(dict) - 1, text, sizeof(text) - 1);
	buf[n] = 0;
	KT_EXPECT_STREQ(t, buf, "a\\x5cb\\x01\\xff\n K=v\n L=\\x7f\n");
	n = log_record_format_ext_body(buf, sizeof(buf), nullptr, 0, "plain", 5);
	buf[n] = 0;
	KT_EXPECT_STREQ(t, buf, "plain\n");

	// The output stops at the first character or escape that does not fit
	// whole: an escape is never cut short, and nothing follows what was
	// dropped (a cut "\x0" followed by "c" would read as byte 0x0c).
	static const struct {
		const char *text;
		size_t size;
		const char *want;
	} cut[] = {
		{"ab\001c", 6, "ab\\x01"},
		{"ab\001c", 5, "ab"},
		{"abc\001d", 6, "abc"},
		{"ab\001c", 7, "ab\\x01c"},
		{"ab", 2, "ab"},
		{"\001", 3, ""},
	};
	for (const auto &c : cut) {
		memset(buf, 0, sizeof(buf));
		n = log_record_format_ext_body(buf, c.size, nullptr, 0, c.text, strlen(c.text));
		if (n != strlen(c.want) || strcmp(buf, c.want))
			ktest_fail(t, __FILE__, __LINE__, "%zu bytes: %zu \"%s\", expected \"%s\"", c.size, n,
			           buf, c.want);
	}
	// A dictionary entry that does not fit is dropped the same way.
	memset(buf, 0, sizeof(buf));
	n = log_record_format_ext_body(buf, 9, "K=\001", 4, "ab", 2);
	KT_EXPECT_EQ(t, n, 6);
	KT_EXPECT_STREQ(t, buf, "ab\n K=");
}

void ring_size_requests(struct ktest *t)
{
	static const struct {
		u64 size;
		u32 want;
	} cases[] = {
		{0, 0},
		{3000, 0},
		{1048576, 0},
		{1048577, 2097152},
		{3000000, 4194304},
		{1ULL << 31, 1U << 31},
		{(1ULL << 31) + 1, 0},
		{5ULL << 30, 0},
	};
	u32 saved = log_buf_requested_len;

	// Against the static 1 MiB ring of the boot.
	for (auto &c : cases) {
		log_buf_requested_len = 0;
		log_buf_len_update(c.size);
		if (log_buf_requested_len != c.want)
			ktest_fail(t, __FILE__, __LINE__, "size %llu: requested %u, want %u", c.size,
			           log_buf_requested_len, c.want);
	}

	// Each possible CPU beyond the first adds 4 KiB, counted only above
	// half the static ring.
	static const struct {
		unsigned int cpus;
		u32 want;
	} shares[] = {{1, 0}, {64, 0}, {129, 0}, {130, 2097152}, {300, 4194304}};
	static test_console tc;
	log_buf_requested_len = saved;
	isolated_log iso(ring, sizeof(ring));
	test_console_init(&tc, "ktsize", -1, 0);
	register_console(&tc.con);
	for (auto &s : shares) {
		log_buf_requested_len = 0;
		log_buf_request_cpu_share(s.cpus);
		if (log_buf_requested_len != s.want)
			ktest_fail(t, __FILE__, __LINE__, "%u CPUs: requested %u, want %u", s.cpus,
			           log_buf_requested_len, s.want);
	}
	KT_EXPECT_EQ(t, count_occurrences(tc.out, "] log_buf_len individual max cpu contribution: 4096 bytes\n"), 2);
	KT_EXPECT(t, text_contains(tc.out, "] log_buf_len total cpu_extra contributions: 528384 bytes\n"));
	KT_EXPECT_EQ(t, count_occurrences(tc.out, "] log_buf_len min size: 1048576 bytes\n"), 2);
}

void timed_ratelimit(struct ktest *t)
{
	// The tick must not move jiffies while the test sets them.
	unsigned long flags = arch_local_irq_save();
	unsigned long saved = jiffies;
	unsigned long last = 0;

	jiffies = 1000;
	// A caller's first time always passes and records now.
	KT_EXPECT(t, printk_timed_ratelimit(&last, 0));
	KT_EXPECT_EQ(t, last, 1000);
	KT_EXPECT(t, !printk_timed_ratelimit(&last, 0));
	jiffies = 1001;
	KT_EXPECT(t, printk_timed_ratelimit(&last, 0));
	KT_EXPECT_EQ(t, last, 1001);
	jiffies = saved;
	arch_local_irq_restore(flags);
}

void ring_switch(struct ktest *t)
{
	alignas(8) static char bigger[2 << 20];
	char *boot_ring = log_buf_address();
	u32 len_after = 0, requested_after = 1, next_before;
	char *buf_after = nullptr;
	bool copied;
	char first[64] = "", second[64] = "";

	{
		isolated_log iso(ring, sizeof(ring));
		printk("before the switch\n");
		next_before = log_next_idx;
		log_buf_requested_len = sizeof(bigger);
		log_buf_switch(bigger, sizeof(bigger));
		buf_after = log_buf_address();
		len_after = log_buf_size();
		requested_after = log_buf_requested_len;
		// The static ring is in the new one; the indices carry on.
		copied = !memcmp(bigger + 65536, boot_ring + 65536, LOG_BUF_STATIC_LEN - 65536);
		struct printk_log *m1 = log_record_at(next_before);
		memcpy(first, log_record_text(m1), min((size_t)m1->text_len, sizeof(first) - 1));
		struct printk_log *m2 = log_record_at(log_record_next(next_before));
		memcpy(second, log_record_text(m2), min((size_t)m2->text_len, sizeof(second) - 1));
	}
	KT_EXPECT(t, buf_after == bigger);
	KT_EXPECT_EQ(t, len_after, sizeof(bigger));
	KT_EXPECT_EQ(t, requested_after, 0);
	KT_EXPECT(t, copied);
	KT_EXPECT_STREQ(t, first, "log_buf_len: 2097152 bytes");
	char want[64];
	snprintf(want, sizeof(want), "early log buf free: %u(%u%%)", LOG_BUF_STATIC_LEN - next_before,
	         (LOG_BUF_STATIC_LEN - next_before) * 100 / LOG_BUF_STATIC_LEN);
	KT_EXPECT_STREQ(t, second, want);
	KT_EXPECT(t, log_buf_address() == boot_ring);
}

void deferred_console_output(struct ktest *t)
{
	static test_console tc;
	isolated_log iso(ring, sizeof(ring));
	test_console_init(&tc, "ktd", -1, 0);
	register_console(&tc.con);
	// Settle any console work a first use may trigger.
	printk_defer_console(KERN_DEBUG "settle\n");
	if (console_trylock())
		console_unlock();
	test_console_clear(&tc);

	KT_EXPECT_EQ(t, printk_defer_console(KERN_ERR "deferred line\n"), 13);
	KT_EXPECT(t, !text_contains(tc.out, "deferred line"));
	// The next holder of the console lock prints it.
	KT_EXPECT(t, console_trylock());
	console_unlock();
	KT_EXPECT(t, text_contains(tc.out, "] deferred line\n"));
}

void stack_dump_banner(struct ktest *t)
{
	static test_console tc;
	char want[64];
	isolated_log iso(ring, sizeof(ring));
	test_console_init(&tc, "ktb", -1, 0);
	register_console(&tc.con);
	test_console_clear(&tc);

	static char pad[151], want_tail[128];
	memset(pad, 'p', 150);
	stack_dump_set_platform_text("Test board %d: %s", 7, pad);
	regs_print_task_info(KERN_ERR);
	stack_dump_set_platform_text("%s", "");

	snprintf(want, sizeof(want), "CPU: 0 PID: %d Comm: %s ", current->pid, current->comm);
	KT_EXPECT(t, text_contains(tc.out, want));
	KT_EXPECT(t, text_contains(tc.out, zorva_release));
	// The platform line holds at most 127 characters.
	KT_EXPECT(t, text_contains(tc.out, "] Hardware name: Test board 7: ppp"));
	want_tail[0] = ':';
	want_tail[1] = ' ';
	memset(want_tail + 2, 'p', 113);
	want_tail[115] = '\n';
	KT_EXPECT(t, text_contains(tc.out, want_tail));
	KT_EXPECT(t, text_contains(tc.out, "] task: "));

	test_console_clear(&tc);
	stack_dump_print_banner(KERN_ERR);
	KT_EXPECT(t, !text_contains(tc.out, "Hardware name"));
}

} // namespace

KTEST_SUITE(printk, "printk",
	KTEST_CASE(record_layout),
	KTEST_CASE(level_prefixes),
	KTEST_CASE(continuation_lines),
	KTEST_CASE(continuation_limits),
	KTEST_CASE(ring_wrap),
	KTEST_CASE(ring_truncation),
	KTEST_CASE(record_text_forms),
	KTEST_CASE(record_extended_forms),
	KTEST_CASE(ring_size_requests),
	KTEST_CASE(timed_ratelimit),
	KTEST_CASE(ring_switch),
	KTEST_CASE(deferred_console_output),
	KTEST_CASE(stack_dump_banner));
