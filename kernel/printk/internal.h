// Shared state of the kernel log: the record ring, its lock and the console
// position, used by the writer, the consoles, the readers and the dumpers.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/spinlock.h>
#include <zorva/semaphore.h>
#include <zorva/wait.h>
#include <asm/irqflags.h>
#include <zorva/irqflags.h>

struct console;
struct task_struct;

// One line is at most this long; longer messages are cut by the formatter.
#define LOG_LINE_MAX 992
// Room for the syslog and time prefixes in front of a line.
#define LOG_PREFIX_MAX 32
// Extended (escaped) form of one record.
#define CONSOLE_EXT_LOG_MAX 8192
// Size of the static ring every boot starts with.
#define LOG_BUF_STATIC_LEN (1U << 20)
// Size of the continuation buffer: a line flushes once it holds more than
// 80 % of it.
#define CONT_FLUSH_LEN (LOG_LINE_MAX * 80 / 100)

// Record flags (low five bits of the flags/level byte).
#define LOGF_NEWLINE 2 // the text ended with a newline
#define LOGF_PREFIX 4  // the text carried a level prefix or a dictionary
#define LOGF_CONT 8    // the text is a continuation fragment

// The record header. Published to crash-dump tools: fixed layout, little
// endian. The text follows the header, then the dictionary (key=value
// entries separated by NUL bytes), then 0-3 zero bytes so that `len` is a
// multiple of 4. A header with `len` 0 marks the wrap to index 0.
struct printk_log {
	u64 ts_nsec;
	u16 len;
	u16 text_len;
	u16 dict_len;
	u8 facility;
	u8 flags : 5;
	u8 level : 3;
};
static_assert(sizeof(struct printk_log) == 16, "the record header is 16 bytes");

// The line being assembled from fragments that came without a newline.
struct line_cont {
	char buf[LOG_LINE_MAX];
	size_t len;                // 0: empty
	struct task_struct *owner; // the task that started the line
	u64 ts_nsec;               // time of the first fragment
	u8 level;
	u8 facility;
	u8 flags; // flags of the first fragment
};

__BEGIN_C
// The ring and its positions, guarded by logbuf_lock.
extern raw_spinlock_t logbuf_lock;
extern char *log_buf;
extern u32 log_buf_len;
extern u32 log_first_idx __guarded_by(logbuf_lock);
extern u64 log_first_seqnum __guarded_by(logbuf_lock);
extern u32 log_next_idx __guarded_by(logbuf_lock);
extern u64 log_next_seqnum __guarded_by(logbuf_lock);
extern u32 clear_idx __guarded_by(logbuf_lock);
extern u64 clear_seqnum __guarded_by(logbuf_lock);
extern struct line_cont line_cont_buffer;
extern struct waitqueue_head log_wait;

// The syslog reader's position; a console that replays the log on
// registration starts there.
extern u64 syslog_read_seqnum;
extern u32 syslog_read_idx;
extern size_t syslog_read_partial;

// The consoles' position in the ring (guarded by logbuf_lock) and the state
// of the console lock.
extern u64 console_next_seqnum __guarded_by(logbuf_lock);
extern u32 console_next_idx __guarded_by(logbuf_lock);
extern u64 console_seen_seqnum;
extern struct semaphore console_sem;
extern bool console_lock_held;
extern bool console_may_resched;
extern bool consoles_suspended;
extern struct console *console_replay_target;
extern int ext_console_count;
extern bool console_suspend_enabled;

// The preferred-console table, filled from "console=" and by firmware code.
#define MAX_PREFERRED_CONSOLES 8
struct preferred_console {
	char name[16];
	int index;
	char *options;
};
extern struct preferred_console preferred_consoles[MAX_PREFERRED_CONSOLES];
extern int preferred_console_slot;
extern bool preferred_console_known;
extern int keep_bootcon;

// Record access. The record at an index follows the wrap rule: a zero
// header there means the record at index 0.
struct printk_log *log_record_at(u32 idx);
u32 log_record_next(u32 idx);
static inline char *log_record_text(const struct printk_log *msg)
{
	return (char *)msg + sizeof(struct printk_log);
}
static inline char *log_record_dict(const struct printk_log *msg)
{
	return (char *)msg + sizeof(struct printk_log) + msg->text_len;
}
static inline unsigned int log_record_priority(const struct printk_log *msg)
{
	return ((unsigned int)msg->facility << 3) | msg->level;
}

// Record formatting. Without a buffer the functions only count.
size_t log_record_prefix(const struct printk_log *msg, bool syslog, char *buf);
size_t log_record_format_text(const struct printk_log *msg, bool syslog, char *buf, size_t size);
size_t log_record_format_ext_header(char *buf, size_t size, const struct printk_log *msg, u64 seq);
size_t log_record_format_ext_body(char *buf, size_t size, const char *dict, size_t dict_len,
                                  const char *text, size_t text_len);

// The writer's steps, called with logbuf_lock held.
int log_make_room(u32 size) __must_hold(&logbuf_lock);
int log_store_record(int facility, int level, unsigned int flags, u64 ts_nsec, const char *dict,
                     u16 dict_len, const char *text, u16 text_len) __must_hold(&logbuf_lock);
bool cont_buffer_add(int facility, int level, unsigned int flags, u64 ts_nsec, const char *text,
                     size_t len) __must_hold(&logbuf_lock);
void cont_buffer_flush(void) __must_hold(&logbuf_lock);

// Boot-time ring sizing.
extern u32 log_buf_requested_len;
void log_buf_len_update(u64 size);
void log_buf_request_cpu_share(unsigned int possible_cpus);
void log_buf_switch(char *new_buf, u32 new_len);

// True when a record of this level is kept off the consoles.
bool suppress_message_printing(int level);

// Boot options and start-up steps of the consoles, reachable for the tests.
int console_option_setup(char *value);
int printk_late_setup(void);

// The printk-safe sections of the per-CPU context code: every user of
// logbuf_lock and of the console semaphore brackets its critical section
// with them, so that a printk issued inside goes to a side buffer.
void printk_safe_section_enter(void);
void printk_safe_section_exit(void);
int vprintk_dispatch(const char *fmt, va_list args);
__END_C

// Tracked masking: code inside may take and release irq-saving locks, and
// the validator must learn of the state the restore leaves.
#define printk_safe_enter_irqsave(flags)          \
	do {                                          \
		local_irq_save(flags);                    \
		printk_safe_section_enter();              \
	} while (0)

#define printk_safe_exit_irqrestore(flags)        \
	do {                                          \
		printk_safe_section_exit();               \
		local_irq_restore(flags);                 \
	} while (0)

#define logbuf_lock_irqsave(flags)                \
	do {                                          \
		printk_safe_enter_irqsave(flags);         \
		raw_spin_lock(&logbuf_lock);              \
	} while (0)

#define logbuf_unlock_irqrestore(flags)           \
	do {                                          \
		raw_spin_unlock(&logbuf_lock);            \
		printk_safe_exit_irqrestore(flags);       \
	} while (0)
