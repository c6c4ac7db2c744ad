// The kernel log writer: printk formats a message, splits off its level and
// flag prefixes, joins continuation fragments into whole lines and stores
// each line as one record in the ring `log_buf`; then it lets the consoles
// print what is new.
// Parameters of this file are "printk.<name>".
#define MODULE_PARAM_PREFIX "printk."
#include <zorva/percpu.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/console.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/start.h>
#include <zorva/sched.h>
#include <zorva/cpumask.h>
#include <zorva/memblock.h>
#include <zorva/moduleparam.h>
#include <zorva/ratelimit.h>
#include <zorva/jiffies.h>
#include <zorva/irq_work.h>
#include <zorva/wait.h>
#include <zorva/delay.h>
#include <zorva/kdb.h>
#include <zorva/kexec.h>
#include <zorva/kstrtox.h>
#include <zorva/nmi.h>
#include <zorva/sched_clock.h>
#include <asm/irqflags.h>
#include "internal.h"

extern "C" {
int console_printk[4] = {CONSOLE_LOGLEVEL_DEFAULT, MESSAGE_LOGLEVEL_DEFAULT, CONSOLE_LOGLEVEL_MIN,
                         CONSOLE_LOGLEVEL_DEFAULT};
bool printk_time = true;
bool ignore_loglevel;
int printk_delay_msec;
DEFINE_RATELIMIT_STATE(printk_ratelimit_state, 5 * HZ, 10);

DEFINE_RAW_SPINLOCK(logbuf_lock);
DECLARE_WAITQUEUE_HEAD(log_wait);
}

namespace {
// The ring every boot starts with; printk works from the first instruction.
alignas(8) char log_buf_static[LOG_BUF_STATIC_LEN];
} // namespace

extern "C" {
char *log_buf = log_buf_static;
u32 log_buf_len = LOG_BUF_STATIC_LEN;
u32 log_first_idx;
u64 log_first_seqnum;
u32 log_next_idx;
u64 log_next_seqnum;
u32 clear_idx;
u64 clear_seqnum;
struct line_cont line_cont_buffer;

u64 syslog_read_seqnum;
u32 syslog_read_idx;
size_t syslog_read_partial;

// Size asked for with "log_buf_len" or by the per-CPU share; 0 = none.
u32 log_buf_requested_len;
}

// ---------------------------------------------------------------------------
// Storing records

namespace {

const char kTruncMarker[] = "<truncated>";
constexpr u32 kTruncMarkerLen = sizeof(kTruncMarker) - 1;

bool log_ring_empty(void) __must_hold(&logbuf_lock) { return log_first_seqnum == log_next_seqnum; }

// Is there room for a record of `size` bytes plus a later wrap header?
bool log_has_room(u32 size) __must_hold(&logbuf_lock)
{
	u32 free;

	if (log_next_idx > log_first_idx || log_ring_empty())
		free = max(log_buf_len - log_next_idx, log_first_idx);
	else
		free = log_first_idx - log_next_idx;
	return free >= size + sizeof(struct printk_log);
}

// Whole record size for a text and a dictionary, with the padding to 4.
u64 log_record_size(u64 text_len, u64 dict_len, u32 *pad_len)
{
	u64 size = sizeof(struct printk_log) + text_len + dict_len;

	*pad_len = (u32)(-size & 3);
	return size + *pad_len;
}

} // namespace

extern "C" int log_make_room(u32 size)
{
	while (!log_ring_empty() && !log_has_room(size)) {
		log_first_idx = log_record_next(log_first_idx);
		log_first_seqnum++;
	}
	if (clear_seqnum < log_first_seqnum) {
		clear_seqnum = log_first_seqnum;
		clear_idx = log_first_idx;
	}
	return log_has_room(size) ? 0 : -ENOMEM;
}

extern "C" int log_store_record(int facility, int level, unsigned int flags, u64 ts_nsec,
                                const char *dict, u16 dict_len, const char *text, u16 text_len)
{
	u32 pad_len;
	u32 trunc_len = 0;
	u64 size = log_record_size(text_len, dict_len, &pad_len);

	// A record must also fit its own 16-bit length field.
	if (size > U16_MAX || log_make_room((u32)size)) {
		// Cut the text to a quarter of the ring, drop the dictionary and
		// say so at the end of the text.
		if (text_len > log_buf_len / 4)
			text_len = (u16)(log_buf_len / 4);
		dict_len = 0;
		trunc_len = kTruncMarkerLen;
		size = log_record_size(text_len + trunc_len, 0, &pad_len);
		if (log_make_room((u32)size))
			return 0;
	}

	if (log_next_idx + size + sizeof(struct printk_log) > log_buf_len) {
		memset(log_buf + log_next_idx, 0, sizeof(struct printk_log));
		log_next_idx = 0;
	}

	auto *msg = (struct printk_log *)(log_buf + log_next_idx);
	memcpy(log_record_text(msg), text, text_len);
	msg->text_len = text_len;
	if (trunc_len) {
		memcpy(log_record_text(msg) + text_len, kTruncMarker, trunc_len);
		msg->text_len += trunc_len;
	}
	memcpy(log_record_dict(msg), dict, dict_len);
	msg->dict_len = dict_len;
	msg->facility = (u8)facility;
	msg->level = level & 7;
	msg->flags = flags & 0x1f;
	msg->ts_nsec = ts_nsec ? ts_nsec : sched_clock();
	memset(log_record_dict(msg) + dict_len, 0, pad_len);
	msg->len = (u16)size;

	log_next_idx += msg->len;
	log_next_seqnum++;
	return msg->text_len;
}

// ---------------------------------------------------------------------------
// Continuation lines

extern "C" void cont_buffer_flush(void)
{
	struct line_cont *c = &line_cont_buffer;

	if (!c->len)
		return;
	log_store_record(c->facility, c->level, c->flags, c->ts_nsec, nullptr, 0, c->buf, (u16)c->len);
	c->len = 0;
}

extern "C" bool cont_buffer_add(int facility, int level, unsigned int flags, u64 ts_nsec,
                                const char *text, size_t len)
{
	struct line_cont *c = &line_cont_buffer;

	// Extended consoles get every fragment as its own record.
	if (ext_console_count || c->len + len > sizeof(c->buf)) {
		cont_buffer_flush();
		return false;
	}
	if (!c->len) {
		c->facility = (u8)facility;
		c->level = (u8)level;
		c->owner = current;
		c->ts_nsec = ts_nsec;
		c->flags = (u8)flags;
	}
	memcpy(c->buf + c->len, text, len);
	c->len += len;
	if (flags & LOGF_NEWLINE) {
		c->flags |= LOGF_NEWLINE;
		cont_buffer_flush();
	}
	if (c->len > CONT_FLUSH_LEN)
		cont_buffer_flush();
	return true;
}

namespace {

// Stores one formatted message: into the continuation line or as a record.
int log_output_line(int facility, int level, unsigned int flags, u64 now, const char *dict,
                    u16 dict_len, const char *text, size_t text_len) __must_hold(&logbuf_lock)
{
	struct line_cont *c = &line_cont_buffer;

	if (c->len) {
		if (c->owner == current && (flags & LOGF_CONT)) {
			if (cont_buffer_add(facility, level, flags, now, text, text_len))
				return (int)text_len;
		}
		cont_buffer_flush();
	}
	// An empty continuation fragment only ends the line before it.
	if (!text_len && (flags & LOGF_CONT))
		return 0;
	if (!(flags & LOGF_NEWLINE)) {
		if (cont_buffer_add(facility, level, flags, now, text, text_len))
			return (int)text_len;
	}
	return log_store_record(facility, level, flags, now, dict, dict_len, text, (u16)text_len);
}

// ---------------------------------------------------------------------------
// Delays

int boot_delay_msec_value;
unsigned long long loops_per_msec;

void boot_delay_msec(int level)
{
	if (!boot_delay_msec_value || READ_ONCE(kernel_state) >= KERNEL_STATE_RUNNING ||
	    suppress_message_printing(level))
		return;

	unsigned long long k = loops_per_msec * boot_delay_msec_value;
	unsigned long timeout = jiffies + msecs_to_jiffies(boot_delay_msec_value);
	while (k) {
		k--;
		cpu_relax();
		// Stop early when the tick runs and the time is over.
		if (time_after(jiffies, timeout))
			break;
		touch_softlockup_watchdog();
	}
}

// 1000 µs in the scaled unit of __const_udelay (2^32 / 10^6 per µs).
constexpr unsigned long kOneMillisecond = 1000UL * 0x10c7UL;

void printk_delay(void)
{
	int m = READ_ONCE(printk_delay_msec);

	while (m-- > 0) {
		__const_udelay(kOneMillisecond);
		touch_softlockup_watchdog();
	}
}

// The length of what vsnprintf stored, without the terminating NUL.
size_t format_text(char *buf, size_t size, const char *fmt, va_list args)
{
	int n = vsnprintf(buf, size, fmt, args);

	if (n <= 0)
		return 0;
	return min((size_t)n, size - 1);
}

} // namespace

extern "C" bool suppress_message_printing(int level)
{
	return level >= console_loglevel && !ignore_loglevel;
}

// ---------------------------------------------------------------------------
// Entry points

extern "C" int vprintk_emit(int facility, int level, const char *dict, size_t dictlen,
                            const char *fmt, va_list args)
{
	// The one format buffer, guarded by logbuf_lock.
	static char textbuf[LOG_LINE_MAX];
	bool in_sched = false;
	unsigned int lflags = 0;
	unsigned long flags;
	int printed_len;

	if (level == LOGLEVEL_SCHED) {
		level = LOGLEVEL_DEFAULT;
		in_sched = true;
	}
	boot_delay_msec(level);
	printk_delay();

	// The clock is read before the ring lock is taken, so that the clock
	// code may log itself.
	u64 now = sched_clock();

	logbuf_lock_irqsave(flags);
	char *text = textbuf;
	size_t text_len = format_text(textbuf, sizeof(textbuf), fmt, args);

	if (text_len && text[text_len - 1] == '\n') {
		text_len--;
		lflags |= LOGF_NEWLINE;
	}

	if (facility == 0) {
		while (text_len >= 2 && text[0] == KERN_SOH_ASCII) {
			char kind = text[1];
			if (kind >= '0' && kind <= '7') {
				if (level == LOGLEVEL_DEFAULT)
					level = kind - '0';
				lflags |= LOGF_PREFIX;
			} else if (kind == 'd') {
				lflags |= LOGF_PREFIX;
			} else if (kind == 'c') {
				lflags |= LOGF_CONT;
			} else {
				break;
			}
			text += 2;
			text_len -= 2;
		}
	}

	if (level == LOGLEVEL_DEFAULT)
		level = default_message_loglevel;
	if (dict)
		lflags |= LOGF_PREFIX | LOGF_NEWLINE;

	printed_len = log_output_line(facility, level, lflags, now, dict, (u16)min(dictlen, (size_t)U16_MAX),
	                              text, text_len);
	logbuf_unlock_irqrestore(flags);

	if (!in_sched) {
		if (console_trylock())
			console_unlock();
	}
	return printed_len;
}

extern "C" int printk_emit(int facility, int level, const char *dict, size_t dictlen,
                           const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int r = vprintk_emit(facility, level, dict, dictlen, fmt, args);
	va_end(args);
	return r;
}

extern "C" int vprintk_default(const char *fmt, va_list args)
{
	if (unlikely(kdb_printk_capture_active()))
		return kdb_vprintf(KDB_MSGSRC_PRINTK, fmt, args);
	return vprintk_emit(0, LOGLEVEL_DEFAULT, nullptr, 0, fmt, args);
}

extern "C" int vprintk(const char *fmt, va_list args) { return vprintk_dispatch(fmt, args); }

extern "C" int printk(const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int r = vprintk_dispatch(fmt, args);
	va_end(args);
	return r;
}

// ---------------------------------------------------------------------------
// Deferred console output and reader wake-ups

namespace {

constexpr int PRINTK_PENDING_WAKEUP = 1;
constexpr int PRINTK_PENDING_OUTPUT = 2;

// Per CPU: the pending bits and the work item that acts on them.
DEFINE_PER_CPU(int, printk_pending);
DEFINE_PER_CPU(struct irq_work, printk_pending_work);

void printk_pending_work_fn(struct irq_work *)
{
	int pending = __atomic_exchange_n(this_cpu_ptr(&printk_pending), 0, __ATOMIC_SEQ_CST);

	if (pending & PRINTK_PENDING_OUTPUT) {
		if (console_trylock())
			console_unlock();
	}
	if (pending & PRINTK_PENDING_WAKEUP)
		wake_up_interruptible(&log_wait);
}

// Called with preemption off: only this CPU queues its own work item, and it
// is set up before its first queueing.
void printk_pending_raise(int bit)
{
	unsigned int cpu = smp_processor_id();
	struct irq_work *work = &per_cpu(printk_pending_work, cpu);

	if (!work->func) {
		work->flags = IRQ_WORK_LAZY;
		work->func = printk_pending_work_fn;
	}
	__atomic_fetch_or(&per_cpu(printk_pending, cpu), bit, __ATOMIC_SEQ_CST);
	irq_work_queue(work);
}

} // namespace

extern "C" void printk_wake_readers(void)
{
	preempt_disable();
	if (waitqueue_active(&log_wait))
		printk_pending_raise(PRINTK_PENDING_WAKEUP);
	preempt_enable();
}

extern "C" int vprintk_defer_console(const char *fmt, va_list args)
{
	int r = vprintk_emit(0, LOGLEVEL_SCHED, nullptr, 0, fmt, args);

	preempt_disable();
	printk_pending_raise(PRINTK_PENDING_OUTPUT);
	preempt_enable();
	return r;
}

extern "C" int printk_defer_console(const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int r = vprintk_defer_console(fmt, args);
	va_end(args);
	return r;
}

// ---------------------------------------------------------------------------
// Rate limits

extern "C" int __printk_ratelimit(const char *func)
{
	return ___ratelimit(&printk_ratelimit_state, func);
}

extern "C" bool printk_timed_ratelimit(unsigned long *caller_jiffies, unsigned int interval_msecs)
{
	unsigned long now = jiffies;
	unsigned long elapsed = now - *caller_jiffies;

	if (*caller_jiffies && elapsed <= msecs_to_jiffies(interval_msecs))
		return false;
	*caller_jiffies = now;
	return true;
}

// ---------------------------------------------------------------------------
// The ring for crash dumps

extern "C" char *log_buf_address(void) { return log_buf; }

extern "C" u32 log_buf_size(void) { return log_buf_len; }

extern "C" void printk_vmcoreinfo_setup(void)
{
	vmcoreinfo_printf("SYMBOL(%s)=%lx\n", "log_buf", (unsigned long)&log_buf);
	vmcoreinfo_printf("SYMBOL(%s)=%lx\n", "log_buf_len", (unsigned long)&log_buf_len);
	vmcoreinfo_printf("SYMBOL(%s)=%lx\n", "log_first_idx", (unsigned long)&log_first_idx);
	vmcoreinfo_printf("SYMBOL(%s)=%lx\n", "clear_idx", (unsigned long)&clear_idx);
	vmcoreinfo_printf("SYMBOL(%s)=%lx\n", "log_next_idx", (unsigned long)&log_next_idx);
	vmcoreinfo_printf("SIZE(%s)=%lu\n", "printk_log", (unsigned long)sizeof(struct printk_log));
	vmcoreinfo_printf("OFFSET(%s.%s)=%lu\n", "printk_log", "ts_nsec",
	                  (unsigned long)__builtin_offsetof(struct printk_log, ts_nsec));
	vmcoreinfo_printf("OFFSET(%s.%s)=%lu\n", "printk_log", "len",
	                  (unsigned long)__builtin_offsetof(struct printk_log, len));
	vmcoreinfo_printf("OFFSET(%s.%s)=%lu\n", "printk_log", "text_len",
	                  (unsigned long)__builtin_offsetof(struct printk_log, text_len));
	vmcoreinfo_printf("OFFSET(%s.%s)=%lu\n", "printk_log", "dict_len",
	                  (unsigned long)__builtin_offsetof(struct printk_log, dict_len));
}

// ---------------------------------------------------------------------------
// Boot-time ring size

namespace {

// Each possible CPU beyond the first may add this much to the ring.
constexpr u32 kCpuShare = 4096;
// The ring index is 32 bits wide; this is the largest power of two it
// addresses.
constexpr u64 kLogBufMaxLen = 1ULL << 31;

u64 roundup_pow_of_two(u64 n) { return n <= 1 ? 1 : 1ULL << (64 - __builtin_clzll(n - 1)); }

} // namespace

extern "C" void log_buf_len_update(u64 size)
{
	if (!size || size > kLogBufMaxLen)
		return;
	size = roundup_pow_of_two(size);
	if (size > log_buf_len)
		log_buf_requested_len = (u32)size;
}

extern "C" void log_buf_request_cpu_share(unsigned int possible_cpus)
{
	if (possible_cpus <= 1)
		return;
	u64 extra = (u64)(possible_cpus - 1) * kCpuShare;
	if (extra <= LOG_BUF_STATIC_LEN / 2)
		return;
	pr_info("log_buf_len individual max cpu contribution: %d bytes\n", (int)kCpuShare);
	pr_info("log_buf_len total cpu_extra contributions: %d bytes\n", (int)extra);
	pr_info("log_buf_len min size: %d bytes\n", (int)LOG_BUF_STATIC_LEN);
	log_buf_len_update(extra + LOG_BUF_STATIC_LEN);
}

// Moves the log into `new_buf`: the static ring is copied to its start, so
// every index stays valid.
extern "C" void log_buf_switch(char *new_buf, u32 new_len)
{
	unsigned long flags;
	u32 free;

	logbuf_lock_irqsave(flags);
	log_buf_len = new_len;
	log_buf = new_buf;
	log_buf_requested_len = 0;
	free = LOG_BUF_STATIC_LEN - log_next_idx;
	memcpy(log_buf, log_buf_static, LOG_BUF_STATIC_LEN);
	logbuf_unlock_irqrestore(flags);

	pr_info("log_buf_len: %d bytes\n", (int)log_buf_len);
	pr_info("early log buf free: %d(%d%%)\n", (int)free, (int)((u64)free * 100 / LOG_BUF_STATIC_LEN));
}

extern "C" void __init printk_setup_log_buffer(void)
{
	if (log_buf != log_buf_static)
		return;
	// The number of possible CPU ids: the possible mask is contiguous.
	if (!log_buf_requested_len)
		log_buf_request_cpu_share(nr_cpu_ids);
	if (!log_buf_requested_len)
		return;

	char *new_buf = (char *)memblock_virt_alloc_try_nid_nopanic(log_buf_requested_len, 4, 0,
	                                                    BOOTMEM_ALLOC_ACCESSIBLE, NUMA_NO_NODE);
	if (!new_buf) {
		pr_err("log_buf_len: %ld bytes not available\n", (long)log_buf_requested_len);
		return;
	}
	log_buf_switch(new_buf, log_buf_requested_len);
}

// ---------------------------------------------------------------------------
// Boot options and parameters

namespace {

int __init log_buf_len_setup(char *str)
{
	if (!str)
		return -EINVAL;
	log_buf_len_update(memparse(str, &str));
	return 0;
}
early_param("log_buf_len", log_buf_len_setup);

int __init ignore_loglevel_setup(char *str)
{
	ignore_loglevel = true;
	pr_info("debug: ignoring loglevel setting.\n");
	return 0;
}
early_param("ignore_loglevel", ignore_loglevel_setup);

int __init boot_delay_setup(char *str)
{
	unsigned long lpj = lpj_preset ? lpj_preset : 1000000;
	int value = 0;

	loops_per_msec = (unsigned long long)lpj / 1000 * HZ;
	if (str && kstrtoint(str, 10, &value) == 0)
		boot_delay_msec_value = value;
	if (boot_delay_msec_value > 10 * 1000 || boot_delay_msec_value < 0)
		boot_delay_msec_value = 0;
	pr_debug("boot_delay: %u, lpj_preset: %ld, lpj: %lu, HZ: %d, loops_per_msec: %llu\n",
	         boot_delay_msec_value, (long)lpj_preset, lpj, HZ, loops_per_msec);
	return 0;
}
early_param("boot_delay", boot_delay_setup);

} // namespace

// The "printk" module's parameters.
module_param_named(time, printk_time, bool, 0644);
module_param(ignore_loglevel, bool, 0644);
