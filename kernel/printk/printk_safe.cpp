// printk where taking logbuf_lock could deadlock: inside the log code itself
// (a message issued while this CPU handles the ring lock or the console
// semaphore) and in NMI-like handlers that may have interrupted the lock
// holder. Each CPU has a context word that says where its messages go and
// two side buffers (the safe buffer and the NMI buffer) into which they are
// appended without any lock; the flush work later moves their text into the
// ring through printk_defer_console, line by line.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/sched.h>
#include <zorva/spinlock.h>
#include <zorva/cpumask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/debug_locks.h>
#include <zorva/irq_work.h>
#include <zorva/start.h>
#include "internal.h"
#include "printk_safe.h"
#include <zorva/percpu.h>

extern "C" {
bool printk_safe_ready;
}

namespace {

// Per CPU: the context word, changed only by its own CPU with atomic
// read-modify-write operations, and the two side buffers.
DEFINE_PER_CPU(u32, printk_cpu_context);

struct printk_side_buffers {
	struct printk_side_buffer safe;
	struct printk_side_buffer nmi;
};
DEFINE_PER_CPU(printk_side_buffers, side_buffers);

// Serialises the flushes system-wide: one flusher empties a buffer
// completely, and the lines of different CPUs are not interleaved.
DEFINE_RAW_SPINLOCK(safe_flush_lock);

u32 *this_cpu_context(void) { return this_cpu_ptr(&printk_cpu_context); }

u32 context_read(void) { return __atomic_load_n(this_cpu_context(), __ATOMIC_RELAXED); }

int side_len(const struct printk_side_buffer *s) { return __atomic_load_n(&s->len, __ATOMIC_RELAXED); }

void queue_flush_work(struct printk_side_buffer *s)
{
	if (!__atomic_load_n(&printk_safe_ready, __ATOMIC_ACQUIRE))
		return;
	irq_work_queue(&s->work);
}

// Appends one formatted message to this CPU's side buffer; returns the
// number of characters stored (0 when the buffer is full: the message is
// counted as lost).
int side_buffer_store(struct printk_side_buffer *s, const char *fmt, va_list args)
{
	if (!s)
		return 0;
	for (;;) {
		int len = side_len(s);

		if (len >= PRINTK_SIDE_TEXT_LEN - 1) {
			__atomic_fetch_add(&s->lost_count, 1, __ATOMIC_RELAXED);
			queue_flush_work(s);
			return 0;
		}
		// An empty buffer may just have been flushed on another CPU: its
		// reads of the text come before our writes.
		if (!len)
			__atomic_thread_fence(__ATOMIC_ACQUIRE);

		va_list ap;
		va_copy(ap, args);
		int add = vscnprintf(s->text + len, PRINTK_SIDE_TEXT_LEN - len, fmt, ap);
		va_end(ap);
		if (!add)
			return 0;

		// A flush or a nested store on this CPU may have changed the
		// length meanwhile: then format again at the new end.
		if (__atomic_compare_exchange_n(&s->len, &len, len + add, false, __ATOMIC_RELEASE,
		                                __ATOMIC_RELAXED)) {
			queue_flush_work(s);
			return add;
		}
	}
}

void flush_line(const char *text, int len) { printk_defer_console("%.*s", len, text); }

// A level prefix: 0x01 and a level or continuation letter.
bool is_level_prefix(const char *c)
{
	return c[0] == KERN_SOH_ASCII && ((c[1] >= '0' && c[1] <= '7') || c[1] == 'd' || c[1] == 'c');
}

// Prints the text line by line. A prefix at the start of a line stays with
// it; one in the middle of a line ends the line before it. A last line
// without newline is closed with a continuation newline so that it forms
// one record; a text that is only a prefix prints nothing.
void flush_text(const char *start, int len)
{
	const char *c = start;
	const char *const end = start + len;
	bool header = true;

	while (c < end) {
		if (*c == '\n') {
			flush_line(start, c - start + 1);
			start = ++c;
			header = true;
			continue;
		}
		if (c + 1 < end && is_level_prefix(c)) {
			if (header) {
				c += 2;
				continue;
			}
			flush_line(start, c - start);
			start = c;
			c += 2;
			header = true;
			continue;
		}
		header = false;
		c++;
	}
	if (start < end && !header) {
		static const char kContinuationNewline[] = KERN_CONT "\n";
		flush_line(start, end - start);
		flush_line(kContinuationNewline, sizeof(kContinuationNewline) - 1);
	}
}

void flush_side_buffer(struct printk_side_buffer *s)
{
	unsigned long flags;
	int i = 0;

	raw_spin_lock_irqsave(&safe_flush_lock, flags);
	for (;;) {
		int len = side_len(s);

		// The length only grows while the flush lock is held: one that went
		// backwards or beyond the text means the buffer is corrupt, and it
		// is discarded.
		if ((i && i >= len) || len > PRINTK_SIDE_TEXT_LEN) {
			printk_defer_console("printk_safe_flush: internal error\n");
			__atomic_store_n(&s->len, 0, __ATOMIC_RELEASE);
			break;
		}
		if (!len)
			break;

		__atomic_thread_fence(__ATOMIC_ACQUIRE);
		flush_text(s->text + i, len - i);
		i = len;

		// Text appended meanwhile is printed in the next round.
		if (__atomic_compare_exchange_n(&s->len, &len, 0, false, __ATOMIC_RELEASE,
		                                __ATOMIC_RELAXED))
			break;
	}

	int lost = __atomic_exchange_n(&s->lost_count, 0, __ATOMIC_RELAXED);
	if (lost)
		printk_defer_console("Lost %d message(s)!\n", lost);
	raw_spin_unlock_irqrestore(&safe_flush_lock, flags);
}

void side_buffer_work(struct irq_work *work)
{
	flush_side_buffer(container_of(work, struct printk_side_buffer, work));
}

bool in_nmi(void) { return preempt_count() & NMI_MASK; }

unsigned int online_cpu_count(void)
{
	unsigned int n = 0;

	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++)
		if (cpu_online(cpu))
			n++;
	return n;
}

} // namespace

extern "C" {

u32 printk_cpu_context_of(unsigned int cpu) { return __atomic_load_n(&per_cpu(printk_cpu_context, cpu), __ATOMIC_RELAXED); }

struct printk_side_buffer *printk_safe_buffer_of(unsigned int cpu)
{
	return cpu < nr_cpu_ids ? &per_cpu(side_buffers, cpu).safe : nullptr;
}

struct printk_side_buffer *printk_nmi_buffer_of(unsigned int cpu)
{
	return cpu < nr_cpu_ids ? &per_cpu(side_buffers, cpu).nmi : nullptr;
}

void printk_safe_section_enter(void) { __atomic_fetch_add(this_cpu_context(), 1, __ATOMIC_RELAXED); }

void printk_safe_section_exit(void) { __atomic_fetch_sub(this_cpu_context(), 1, __ATOMIC_RELAXED); }

int vprintk_dispatch(const char *fmt, va_list args)
{
	const u32 context = context_read();
	const unsigned int cpu = smp_processor_id();

	// The ring lock may be held by the code this NMI interrupted.
	if (context & PRINTK_NMI_CONTEXT)
		return side_buffer_store(printk_nmi_buffer_of(cpu), fmt, args);
	// This CPU is handling the ring lock or the console semaphore.
	if (context & PRINTK_SAFE_CONTEXT_MASK)
		return side_buffer_store(printk_safe_buffer_of(cpu), fmt, args);
	// The ring may be used, the consoles not.
	if (context & PRINTK_NMI_DIRECT_CONTEXT)
		return vprintk_defer_console(fmt, args);
	return vprintk_default(fmt, args);
}

void printk_context_enter_nmi(void)
{
	// Inside a safe section with the ring lock held, this CPU may be the
	// holder; otherwise the holder is another CPU and can be waited for.
	if ((context_read() & PRINTK_SAFE_CONTEXT_MASK) && raw_spin_is_locked(&logbuf_lock))
		__atomic_fetch_or(this_cpu_context(), PRINTK_NMI_CONTEXT, __ATOMIC_RELAXED);
	else
		__atomic_fetch_or(this_cpu_context(), PRINTK_NMI_DIRECT_CONTEXT, __ATOMIC_RELAXED);
}

void printk_context_exit_nmi(void)
{
	__atomic_fetch_and(this_cpu_context(), ~(PRINTK_NMI_CONTEXT | PRINTK_NMI_DIRECT_CONTEXT),
	                   __ATOMIC_RELAXED);
}

void printk_safe_flush(void)
{
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++) {
		flush_side_buffer(printk_nmi_buffer_of(cpu));
		flush_side_buffer(printk_safe_buffer_of(cpu));
	}
}

// At panic the ring lock may be held by a CPU that will never release it.
// Only when this is the only CPU left can the lock be taken over; otherwise
// the flush would wait for it forever.
void printk_safe_flush_on_panic(void)
{
	if (in_nmi() && raw_spin_is_locked(&logbuf_lock)) {
		if (online_cpu_count() > 1)
			return;
		debug_locks_off();
		static struct lockdep_class_key logbuf_lock_key;
		__raw_spin_lock_init(&logbuf_lock, "&logbuf_lock", &logbuf_lock_key);
	}
	printk_safe_flush();
}

void printk_percpu_setup(void)
{
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++) {
		printk_safe_buffer_of(cpu)->work.func = side_buffer_work;
		printk_nmi_buffer_of(cpu)->work.func = side_buffer_work;
	}
	// The work items are complete before anyone sees the flag.
	__atomic_store_n(&printk_safe_ready, true, __ATOMIC_RELEASE);
	// Messages stored before now go to the ring.
	printk_safe_flush();
}

} // extern "C"
