// printk in contexts where the ring lock may not be taken: the per-CPU
// context word picks the safe buffer, the NMI buffer or the ring, and the
// flush moves the side buffers into the ring line by line, in order.
#include "ktest.h"
#include "log_fixture.h"
#include "../../kernel/printk/printk_safe.h"
#include <zorva/printk.h>
#include <zorva/irq_work.h>
#include <zorva/irqflags.h>
#include <zorva/cpumask.h>

namespace {

alignas(8) char ring[65536];

struct printk_side_buffer *safe_buffer() { return printk_safe_buffer_of(smp_processor_id()); }
struct printk_side_buffer *nmi_buffer() { return printk_nmi_buffer_of(smp_processor_id()); }

// Runs a buffer's flush work as the interrupt would.
void run_flush_work(struct printk_side_buffer *s) { s->work.func(&s->work); }

void noop_work(struct irq_work *) {}

// Starts a test with empty side buffers, and with the one-time notes of the
// services a store calls already said, so that they do not land among the
// test's own lines.
void start_clean(void)
{
	static struct irq_work warm_up = {0, {nullptr}, noop_work};
	irq_work_queue(&warm_up);
	printk_safe_flush();
}

// The texts of the records stored since `from`, as "text|text|...", each
// prefixed with its level digit; placeholder notes are left out.
const char *records_since(u64 from)
{
	static char text[16384];
	size_t len = 0;
	u32 idx = log_first_idx;
	u64 seq = log_first_seqnum;

	text[0] = '\0';
	for (; seq < log_next_seqnum; seq++, idx = log_record_next(idx)) {
		struct printk_log *msg = log_record_at(idx);
		if (seq < from)
			continue;
		const char *t = log_record_text(msg);
		if (msg->text_len >= 9 && !strncmp(t, "pending: ", 9))
			continue;
		if (len + msg->text_len + 3 >= sizeof(text))
			break;
		text[len++] = '0' + msg->level;
		memcpy(text + len, t, msg->text_len);
		len += msg->text_len;
		text[len++] = '|';
		text[len] = '\0';
	}
	return text;
}

// A message logged while this CPU holds the ring lock goes to the safe
// buffer and reaches the ring when the flush work runs, in order.
void safe_section_defers_to_flush(struct ktest *t)
{
	start_clean();
	isolated_log iso(ring, sizeof(ring));
	unsigned long flags;

	printk(KERN_INFO "before\n");
	const u64 seq = log_next_seqnum;

	logbuf_lock_irqsave(flags);
	const int n1 = printk(KERN_INFO "inside one\n");
	const int n2 = printk(KERN_WARNING "inside %s\n", "two");
	const u64 seq_inside = log_next_seqnum;
	const int stored = safe_buffer()->len;
	const bool text_ok =
		!memcmp(safe_buffer()->text, KERN_INFO "inside one\n" KERN_WARNING "inside two\n", 26);
	logbuf_unlock_irqrestore(flags);

	// Nothing reached the ring while the lock was held.
	KT_EXPECT_EQ(t, seq_inside, seq);
	KT_EXPECT_EQ(t, n1, 13);
	KT_EXPECT_EQ(t, n2, 13);
	KT_EXPECT_EQ(t, stored, 26);
	KT_EXPECT(t, text_ok);

	run_flush_work(safe_buffer());
	KT_EXPECT_EQ(t, safe_buffer()->len, 0);
	KT_EXPECT_STREQ(t, records_since(seq - 1), "6before|6inside one|4inside two|");
}

// How the flush cuts the stored text into records.
void flush_splits_lines(struct ktest *t)
{
	static const struct {
		const char *stored;
		const char *records;
	} cases[] = {
		// A last line without newline is closed as a line of its own.
		{"abc", "4abc|"},
		{KERN_ERR "one\ntwo", "3one|4two|"},
		// A prefix in the middle of a line ends the line before it.
		{"a" KERN_WARNING "b\n", "4a|4b|"},
		{KERN_ERR "x" KERN_NOTICE "y" KERN_INFO "z\n", "3x|5y|6z|"},
		// A prefix alone prints nothing; one before a newline an empty line.
		{KERN_INFO, ""},
		{KERN_INFO "\n" KERN_ERR "e\n", "6|3e|"},
		// A lone 0x01 at the end is text, not a prefix.
		{"q\001", "4q\001|"},
	};

	for (const auto &c : cases) {
		start_clean();
		isolated_log iso(ring, sizeof(ring));
		unsigned long flags;
		const u64 seq = log_next_seqnum;

		// Interrupts stay off until the check: the flush's interrupt work
		// would otherwise run (through an IPI to self) as soon as they are
		// back on.
		unsigned long outer;
		local_irq_save(outer);
		printk_safe_enter_irqsave(flags);
		printk("%s", c.stored);
		printk_safe_exit_irqrestore(flags);
		KT_EXPECT_EQ(t, log_next_seqnum, seq);
		local_irq_restore(outer);
		run_flush_work(safe_buffer());

		const char *got = records_since(seq);
		if (strcmp(got, c.records))
			ktest_fail(t, __FILE__, __LINE__, "stored \"%s\": records \"%s\", want \"%s\"",
			           c.stored, got, c.records);
	}
}

// A full buffer counts the messages it loses; the flush prints what it
// holds, then how many were lost.
void full_buffer_counts_losses_irqs_off(struct ktest *t);

void full_buffer_counts_losses(struct ktest *t)
{
	start_clean();
	// Interrupts stay off until the records are read: nothing an interrupt
	// prints or flushes meanwhile lands among them.
	unsigned long outer_flags;
	local_irq_save(outer_flags);
	full_buffer_counts_losses_irqs_off(t);
	local_irq_restore(outer_flags);
}

void full_buffer_counts_losses_irqs_off(struct ktest *t)
{
	isolated_log iso(ring, sizeof(ring));
	unsigned long flags;
	char line[101];
	int zero_results = 0;
	const u64 seq = log_next_seqnum;

	memset(line, 'x', 99);
	line[99] = '\n';
	line[100] = '\0';

	printk_safe_enter_irqsave(flags);
	for (int i = 0; i < 81; i++)
		printk("%s", line);
	// 8100 bytes stored: the next message is cut to the 59 bytes left
	// before the last one.
	const int cut = printk("%s", line);
	const int len_full = safe_buffer()->len;
	for (int i = 0; i < 3; i++)
		zero_results += printk("%s", line) == 0;
	const int lost = safe_buffer()->lost_count;
	printk_safe_exit_irqrestore(flags);

	KT_EXPECT_EQ(t, cut, 59);
	KT_EXPECT_EQ(t, len_full, PRINTK_SIDE_TEXT_LEN - 1);
	KT_EXPECT_EQ(t, zero_results, 3);
	KT_EXPECT_EQ(t, lost, 3);

	run_flush_work(safe_buffer());
	KT_EXPECT_EQ(t, safe_buffer()->len, 0);
	KT_EXPECT_EQ(t, safe_buffer()->lost_count, 0);
	// 81 whole lines, the cut one, and the count of lost messages.
	KT_EXPECT_EQ(t, log_next_seqnum - seq, 83);
	char first[102];
	first[0] = '4';
	memset(first + 1, 'x', 99);
	first[100] = '|';
	first[101] = '\0';
	KT_EXPECT(t, !strncmp(records_since(seq), first, 101));
	const char *all = records_since(seq + 81);
	KT_EXPECT_EQ(t, strlen(all), 1 + 59 + 1 + 1 + 18 + 1);
	KT_EXPECT(t, !strncmp(all, "4xxxxxxxxx", 10));
	KT_EXPECT(t, text_contains(all, "x|4Lost 3 message(s)!|"));
}

// A length that cannot be right is reported and the buffer discarded, so
// that later messages are stored again.
void corrupt_length_discards(struct ktest *t)
{
	start_clean();
	isolated_log iso(ring, sizeof(ring));
	unsigned long flags;
	const u64 seq = log_next_seqnum;

	safe_buffer()->len = PRINTK_SIDE_TEXT_LEN + 100;
	run_flush_work(safe_buffer());
	KT_EXPECT_STREQ(t, records_since(seq), "4printk_safe_flush: internal error|");
	KT_EXPECT_EQ(t, safe_buffer()->len, 0);

	printk_safe_enter_irqsave(flags);
	const int n = printk("again\n");
	printk_safe_exit_irqrestore(flags);
	KT_EXPECT_EQ(t, n, 6);
	run_flush_work(safe_buffer());
	KT_EXPECT_STREQ(t, records_since(seq), "4printk_safe_flush: internal error|4again|");
}

// NMI-like handlers: outside a safe section the ring is used directly but
// no console prints; inside one with the ring lock held the NMI buffer is
// used. A flush empties the NMI buffer before the safe buffer.
void nmi_contexts(struct ktest *t)
{
	static test_console tc;
	start_clean();
	isolated_log iso(ring, sizeof(ring));
	unsigned long flags;

	test_console_init(&tc, "ktsafe", -1, 0);
	register_console(&tc.con);
	test_console_clear(&tc);
	const u64 seq = log_next_seqnum;

	printk_context_enter_nmi();
	const u32 direct_context = printk_cpu_context_of(smp_processor_id());
	printk(KERN_ERR "direct from nmi\n");
	printk_context_exit_nmi();
	KT_EXPECT_EQ(t, direct_context, PRINTK_NMI_DIRECT_CONTEXT);
	KT_EXPECT_STREQ(t, records_since(seq), "3direct from nmi|");
	KT_EXPECT_EQ(t, tc.len, 0);

	// Interrupts stay off until the check: the flush's interrupt work would
	// otherwise run (through an IPI to self) as soon as they are back on.
	unsigned long outer;
	local_irq_save(outer);
	logbuf_lock_irqsave(flags);
	printk(KERN_ERR "safe one\n");
	printk_context_enter_nmi();
	const u32 nmi_context = printk_cpu_context_of(smp_processor_id());
	printk(KERN_ERR "nmi one\n");
	printk_context_exit_nmi();
	const u32 after_context = printk_cpu_context_of(smp_processor_id());
	const int nmi_len = nmi_buffer()->len;
	logbuf_unlock_irqrestore(flags);

	KT_EXPECT_EQ(t, nmi_context, PRINTK_NMI_CONTEXT | 1);
	KT_EXPECT_EQ(t, after_context, 1);
	KT_EXPECT_EQ(t, nmi_len, 10);
	KT_EXPECT_STREQ(t, records_since(seq), "3direct from nmi|");
	local_irq_restore(outer);

	printk_safe_flush();
	KT_EXPECT_STREQ(t, records_since(seq), "3direct from nmi|3nmi one|3safe one|");
	KT_EXPECT_EQ(t, nmi_buffer()->len, 0);
	KT_EXPECT_EQ(t, safe_buffer()->len, 0);
	// Contexts are back to ordinary: this goes to the ring and the console.
	printk(KERN_ERR "ordinary\n");
	KT_EXPECT(t, text_contains(tc.out, "] ordinary\n"));
}

// At panic in NMI context with the ring lock held by this CPU, the only one
// online, the lock is taken over and the side buffers are flushed. (Lock
// debugging is off afterwards: this runs last.)
void panic_flush_takes_over_lock(struct ktest *t)
{
	start_clean();
	isolated_log iso(ring, sizeof(ring));
	unsigned long flags;
	const u64 seq = log_next_seqnum;

	logbuf_lock_irqsave(flags);
	preempt_count_add(NMI_OFFSET);
	printk_context_enter_nmi();
	printk(KERN_EMERG "last words\n");
	printk_safe_flush_on_panic();
	const bool still_locked = raw_spin_is_locked(&logbuf_lock);
	printk_context_exit_nmi();
	preempt_count_sub(NMI_OFFSET);
	// The lock was taken over: only the safe section is left.
	printk_safe_exit_irqrestore(flags);

	KT_EXPECT(t, !still_locked);
	KT_EXPECT_STREQ(t, records_since(seq), "0last words|");
	KT_EXPECT_EQ(t, nmi_buffer()->len, 0);
}

} // namespace

KTEST_SUITE(printk_safe, "printk_safe",
            KTEST_CASE(safe_section_defers_to_flush),
            KTEST_CASE(flush_splits_lines),
            KTEST_CASE(full_buffer_counts_losses),
            KTEST_CASE(corrupt_length_discards),
            KTEST_CASE(nmi_contexts),
            KTEST_CASE(panic_flush_takes_over_lock));
