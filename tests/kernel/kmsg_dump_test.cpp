// Kernel message dumpers: registration, which dumpers a reason reaches, and
// the iterator over a log with known records, line by line and as blocks.
#include "ktest.h"
#include "log_fixture.h"
#include <zorva/kmsg_dump.h>
#include <zorva/printk.h>
#include <zorva/errno.h>

namespace {

alignas(8) char ring[16384];

// A dumper that records its calls and, through `body`, what it reads.
struct test_dumper {
	struct kmsg_dumper dumper;
	int calls;
	enum kmsg_dump_reason last_reason;
	void (*body)(struct test_dumper *td);
	char text[2048];
	size_t len;
	bool was_active;
};

void test_dump(struct kmsg_dumper *dumper, enum kmsg_dump_reason reason)
{
	auto *td = container_of(dumper, struct test_dumper, dumper);
	td->calls++;
	td->last_reason = reason;
	td->was_active = dumper->active;
	if (td->body)
		td->body(td);
}

void test_dumper_init(struct test_dumper *td, enum kmsg_dump_reason max_reason,
                      void (*body)(struct test_dumper *) = nullptr)
{
	memset(td, 0, sizeof(*td));
	td->dumper.dump = test_dump;
	td->dumper.max_reason = max_reason;
	td->body = body;
}

// Appends text to the dumper's record of what it read, with '#' after each
// piece.
void note(struct test_dumper *td, const char *s, size_t n)
{
	if (td->len + n + 1 < sizeof(td->text)) {
		memcpy(td->text + td->len, s, n);
		td->len += n;
		td->text[td->len++] = '#';
		td->text[td->len] = '\0';
	}
}

// Five known records, the first two before a clear of the log.
void fill_log(void)
{
	printk_time = false;
	printk(KERN_INFO "cleared one\n");
	printk(KERN_INFO "cleared two\n");
	clear_seqnum = log_next_seqnum;
	clear_idx = log_next_idx;
	printk(KERN_ERR "alpha\n");
	printk(KERN_WARNING "beta\n");
	printk(KERN_INFO "gamma\n");
}

void read_lines(struct test_dumper *td)
{
	char line[64];
	size_t len;

	while (kmsg_dump_get_line(&td->dumper, false, line, sizeof(line), &len))
		note(td, line, len);
	// At the end: false and length 0.
	len = 99;
	if (!kmsg_dump_get_line(&td->dumper, false, line, sizeof(line), &len) && len == 0)
		note(td, "end", 3);
	// Rewound, the syslog form of the first record again.
	kmsg_dump_rewind(&td->dumper);
	if (kmsg_dump_get_line(&td->dumper, true, line, sizeof(line), &len))
		note(td, line, len);
}

void registration(struct ktest *t)
{
	static test_dumper a, b;
	test_dumper_init(&a, KMSG_DUMP_UNDEF);
	test_dumper_init(&b, KMSG_DUMP_UNDEF);
	b.dumper.dump = nullptr;

	KT_EXPECT_EQ(t, kmsg_dump_register(&b.dumper), -EINVAL);
	KT_EXPECT(t, !b.dumper.registered);
	KT_EXPECT_EQ(t, kmsg_dump_unregister(&a.dumper), -EINVAL);
	KT_EXPECT_EQ(t, kmsg_dump_register(&a.dumper), 0);
	KT_EXPECT(t, a.dumper.registered);
	KT_EXPECT_EQ(t, kmsg_dump_register(&a.dumper), -EBUSY);

	kmsg_dump_run(KMSG_DUMP_OOPS);
	KT_EXPECT_EQ(t, a.calls, 1);
	KT_EXPECT(t, a.was_active);
	KT_EXPECT(t, !a.dumper.active);

	KT_EXPECT_EQ(t, kmsg_dump_unregister(&a.dumper), 0);
	KT_EXPECT(t, !a.dumper.registered);
	KT_EXPECT_EQ(t, kmsg_dump_unregister(&a.dumper), -EINVAL);
	kmsg_dump_run(KMSG_DUMP_OOPS);
	KT_EXPECT_EQ(t, a.calls, 1);
	// Registered again after removal.
	KT_EXPECT_EQ(t, kmsg_dump_register(&a.dumper), 0);
	KT_EXPECT_EQ(t, kmsg_dump_unregister(&a.dumper), 0);
}

// Which dumpers each reason reaches, with and without always_kmsg_dump.
void reasons(struct ktest *t)
{
	static test_dumper upto_oops, every;
	const bool saved = always_kmsg_dump;
	test_dumper_init(&upto_oops, KMSG_DUMP_OOPS);
	test_dumper_init(&every, KMSG_DUMP_UNDEF);
	kmsg_dump_register(&upto_oops.dumper);
	kmsg_dump_register(&every.dumper);

	static const struct {
		enum kmsg_dump_reason reason;
		bool always;
		int upto_oops_calls, every_calls;
	} cases[] = {
		{KMSG_DUMP_PANIC, false, 1, 1},    {KMSG_DUMP_OOPS, false, 1, 1},
		{KMSG_DUMP_EMERG, false, 0, 0},    {KMSG_DUMP_RESTART, false, 0, 0},
		{KMSG_DUMP_POWEROFF, false, 0, 0}, {KMSG_DUMP_RESTART, true, 0, 1},
		{KMSG_DUMP_HALT, true, 0, 1},      {KMSG_DUMP_PANIC, true, 1, 1},
		{KMSG_DUMP_UNDEF, false, 1, 1},
	};
	for (const auto &c : cases) {
		upto_oops.calls = every.calls = 0;
		always_kmsg_dump = c.always;
		kmsg_dump_run(c.reason);
		if (upto_oops.calls != c.upto_oops_calls || every.calls != c.every_calls)
			ktest_fail(t, __FILE__, __LINE__, "reason %d always %d: calls %d %d, want %d %d",
			           c.reason, c.always, upto_oops.calls, every.calls, c.upto_oops_calls,
			           c.every_calls);
		else if (c.every_calls && every.last_reason != c.reason)
			ktest_fail(t, __FILE__, __LINE__, "reason %d passed as %d", c.reason,
			           every.last_reason);
	}
	always_kmsg_dump = saved;
	kmsg_dump_unregister(&upto_oops.dumper);
	kmsg_dump_unregister(&every.dumper);
}

// Line by line from the last clear to the end, then again after a rewind;
// outside a dump the iterator gives nothing.
void lines(struct ktest *t)
{
	static test_dumper td;
	char line[64];
	size_t len = 99;

	isolated_log iso(ring, sizeof(ring));
	fill_log();
	test_dumper_init(&td, KMSG_DUMP_UNDEF, read_lines);
	kmsg_dump_register(&td.dumper);
	kmsg_dump_run(KMSG_DUMP_PANIC);
	kmsg_dump_unregister(&td.dumper);

	KT_EXPECT_STREQ(t, td.text, "alpha\n#beta\n#gamma\n#end#<3>alpha\n#");

	KT_EXPECT(t, !kmsg_dump_get_line(&td.dumper, false, line, sizeof(line), &len));
	KT_EXPECT_EQ(t, len, 0);
}

// Records overwritten since the window was set are skipped; a line that
// does not fit the caller's buffer is dropped but the record is consumed.
void lines_after_overwrite(struct ktest *t)
{
	static test_dumper td;
	char line[8];
	size_t len;

	isolated_log iso(ring, sizeof(ring));
	fill_log();
	test_dumper_init(&td, KMSG_DUMP_UNDEF);
	td.dumper.active = true;
	kmsg_dump_rewind(&td.dumper);
	// The writer dropped everything up to "beta".
	for (int i = 0; i < 3; i++) {
		log_first_idx = log_record_next(log_first_idx);
		log_first_seqnum++;
	}
	KT_EXPECT(t, kmsg_dump_get_line(&td.dumper, false, line, sizeof(line), &len));
	KT_EXPECT_EQ(t, len, 5);
	KT_EXPECT(t, !memcmp(line, "beta\n", 5));
	KT_EXPECT(t, kmsg_dump_get_line(&td.dumper, false, line, 6, &len));
	KT_EXPECT_EQ(t, len, 0);
	KT_EXPECT(t, !kmsg_dump_get_line(&td.dumper, false, line, sizeof(line), &len));
	td.dumper.active = false;
}

void read_blocks(struct test_dumper *td)
{
	char buf[32];
	size_t len;

	// "<3>alpha\n" is 9 bytes, "<4>beta\n" 8, "<6>gamma\n" 9: 17 of them fit
	// in 20 bytes, all three do not.
	while (kmsg_dump_get_buffer(&td->dumper, true, buf, 20, &len))
		note(td, buf, len);
	if (!kmsg_dump_get_buffer(&td->dumper, true, buf, 20, &len) && len == 0)
		note(td, "end", 3);

	// The plain form of the newest block.
	kmsg_dump_rewind(&td->dumper);
	if (kmsg_dump_get_buffer(&td->dumper, false, buf, 20, &len))
		note(td, buf, len);

	// A buffer exactly as long as the window in syslog form: the block must
	// not fit exactly (a record is written only with a byte to spare), so
	// the oldest record is left for the next call rather than the newest
	// one lost.
	kmsg_dump_rewind(&td->dumper);
	if (kmsg_dump_get_buffer(&td->dumper, true, buf, 26, &len))
		note(td, buf, len);
	if (kmsg_dump_get_buffer(&td->dumper, true, buf, 26, &len))
		note(td, buf, len);

	// A buffer one byte larger takes the whole window.
	kmsg_dump_rewind(&td->dumper);
	if (kmsg_dump_get_buffer(&td->dumper, true, buf, 27, &len))
		note(td, buf, len);
	if (!kmsg_dump_get_buffer(&td->dumper, true, buf, 27, &len))
		note(td, "end", 3);
}

// Blocks from the newest backwards, without overlap.
void blocks(struct ktest *t)
{
	static test_dumper td;
	char buf[32];
	size_t len = 99;

	isolated_log iso(ring, sizeof(ring));
	fill_log();
	test_dumper_init(&td, KMSG_DUMP_UNDEF, read_blocks);
	kmsg_dump_register(&td.dumper);
	kmsg_dump_run(KMSG_DUMP_OOPS);
	kmsg_dump_unregister(&td.dumper);

	KT_EXPECT_STREQ(t, td.text,
	                "<4>beta\n<6>gamma\n#<3>alpha\n#end#"
	                "beta\ngamma\n#"
	                "<4>beta\n<6>gamma\n#<3>alpha\n#"
	                "<3>alpha\n<4>beta\n<6>gamma\n#end#");

	KT_EXPECT(t, !kmsg_dump_get_buffer(&td.dumper, true, buf, sizeof(buf), &len));
	KT_EXPECT_EQ(t, len, 0);
}

} // namespace

KTEST_SUITE(kmsg_dump, "kmsg_dump",
            KTEST_CASE(registration),
            KTEST_CASE(reasons),
            KTEST_CASE(lines),
            KTEST_CASE(lines_after_overwrite),
            KTEST_CASE(blocks));
