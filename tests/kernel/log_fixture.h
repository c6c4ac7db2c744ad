// Test fixtures of the kernel log: an isolated log (the test's own ring, an
// empty console list and preferred-console table, the settings saved) and a
// console that records what it is given.
#pragma once

#include "ktest.h"
#include <zorva/irqflags.h>
#include <zorva/kernel.h>
#include <zorva/console.h>
#include <zorva/sched.h>
#include <asm/irqflags.h>
#include "../../kernel/printk/internal.h"

// A console that keeps what it receives.
struct test_console {
	struct console con;
	char out[8192];
	size_t len;
	int setup_calls;
	char setup_options[32];
	int setup_result;
};

inline void test_console_write(struct console *c, const char *s, unsigned n)
{
	auto *tc = container_of(c, struct test_console, con);
	size_t room = sizeof(tc->out) - 1 - tc->len;
	size_t take = n < room ? n : room;

	memcpy(tc->out + tc->len, s, take);
	tc->len += take;
	tc->out[tc->len] = 0;
}

inline int test_console_setup(struct console *c, char *options)
{
	auto *tc = container_of(c, struct test_console, con);

	tc->setup_calls++;
	strlcpy(tc->setup_options, options ? options : "(none)", sizeof(tc->setup_options));
	return tc->setup_result;
}

// Any non-null pointer stands for the tty driver behind the console.
inline struct tty_driver *test_console_device(struct console *c, int *index)
{
	*index = c->index;
	return (struct tty_driver *)c;
}

enum test_console_ops { TC_PLAIN = 0, TC_SETUP = 1, TC_DEVICE = 2 };

inline void test_console_init(struct test_console *tc, const char *name, short index, short flags,
                              int ops = TC_PLAIN)
{
	memset(tc, 0, sizeof(*tc));
	strlcpy(tc->con.name, name, sizeof(tc->con.name));
	tc->con.write = test_console_write;
	tc->con.index = index;
	tc->con.flags = flags;
	if (ops & TC_SETUP)
		tc->con.setup = test_console_setup;
	if (ops & TC_DEVICE)
		tc->con.device = test_console_device;
}

inline void test_console_clear(struct test_console *tc)
{
	tc->len = 0;
	tc->out[0] = 0;
}

// Does `hay` hold `needle`?
inline bool text_contains(const char *hay, const char *needle)
{
	size_t n = strlen(needle);

	for (const char *p = hay; *p; p++) {
		if (!strncmp(p, needle, n))
			return true;
	}
	return n == 0;
}

inline int count_occurrences(const char *hay, const char *needle)
{
	size_t n = strlen(needle);
	int count = 0;

	for (const char *p = hay; *p; p++) {
		if (!strncmp(p, needle, n))
			count++;
	}
	return count;
}

inline bool console_listed(const struct console *c)
{
	struct console *con;

	for_each_console(con) {
		if (con == c)
			return true;
	}
	return false;
}

// While alive, the log is the test's own: messages go into `ring` and to the
// consoles the test registers only. Failure reports of the checks made
// meanwhile are copied into the real log when it ends.
class isolated_log {
public:
	isolated_log(char *ring, u32 size)
	{
		// Interrupts stay masked while the test owns the log: their
		// handlers' messages and deferred console work would land in the
		// test's ring.
		local_irq_save(irq_flags_);
		while (!console_trylock())
			;
		saved_ = {log_buf, log_buf_len, log_first_idx, log_first_seqnum, log_next_idx,
		          log_next_seqnum, clear_idx, clear_seqnum, syslog_read_seqnum, syslog_read_idx,
		          syslog_read_partial, console_drivers, console_next_seqnum, console_next_idx,
		          console_seen_seqnum, ext_console_count, preferred_console_slot,
		          preferred_console_known, keep_bootcon, console_set_on_cmdline,
		          console_suspend_enabled, ignore_loglevel, printk_time, log_buf_requested_len, {}};
		memcpy(saved_.levels, console_printk, sizeof(console_printk));
		memcpy(saved_cont_, &line_cont_buffer, sizeof(line_cont_buffer));
		memcpy(saved_preferred_, preferred_consoles, sizeof(preferred_consoles));

		memset(ring, 0, size);
		log_buf = ring;
		log_buf_len = size;
		log_first_idx = log_next_idx = clear_idx = syslog_read_idx = console_next_idx = 0;
		log_first_seqnum = log_next_seqnum = clear_seqnum = syslog_read_seqnum = 0;
		console_next_seqnum = console_seen_seqnum = 0;
		syslog_read_partial = 0;
		line_cont_buffer.len = 0;
		console_drivers = nullptr;
		ext_console_count = 0;
		memset(preferred_consoles, 0, sizeof(preferred_consoles));
		preferred_console_slot = -1;
		preferred_console_known = false;
		keep_bootcon = 0;
		console_unlock();
	}

	~isolated_log()
	{
		char failures[2048];
		size_t flen = 0;

		while (!console_trylock())
			;
		// Keep the failure reports of the checks made inside.
		u64 seq = log_first_seqnum;
		for (u32 idx = log_first_idx; seq < log_next_seqnum; idx = log_record_next(idx), seq++) {
			struct printk_log *msg = log_record_at(idx);
			const char *text = log_record_text(msg);
			if (msg->text_len > 7 && !strncmp(text, "ktest: ", 7) &&
			    flen + msg->text_len + 1 < sizeof(failures)) {
				memcpy(failures + flen, text, msg->text_len);
				flen += msg->text_len;
				failures[flen++] = 0;
			}
		}

		log_buf = saved_.buf;
		log_buf_len = saved_.buf_len;
		log_first_idx = saved_.first_idx;
		log_first_seqnum = saved_.first_seq;
		log_next_idx = saved_.next_idx;
		log_next_seqnum = saved_.next_seq;
		clear_idx = saved_.clear_idx;
		clear_seqnum = saved_.clear_seq;
		syslog_read_seqnum = saved_.syslog_seq;
		syslog_read_idx = saved_.syslog_idx;
		syslog_read_partial = saved_.syslog_partial;
		console_drivers = saved_.drivers;
		console_next_seqnum = saved_.con_seq;
		console_next_idx = saved_.con_idx;
		console_seen_seqnum = saved_.con_seen;
		ext_console_count = saved_.ext_count;
		preferred_console_slot = saved_.slot;
		preferred_console_known = saved_.known;
		keep_bootcon = saved_.keep_bootcon;
		console_set_on_cmdline = saved_.on_cmdline;
		console_suspend_enabled = saved_.suspend_enabled;
		ignore_loglevel = saved_.ignore_loglevel;
		printk_time = saved_.time;
		log_buf_requested_len = saved_.requested_len;
		memcpy(console_printk, saved_.levels, sizeof(console_printk));
		memcpy(&line_cont_buffer, saved_cont_, sizeof(line_cont_buffer));
		memcpy(preferred_consoles, saved_preferred_, sizeof(preferred_consoles));
		console_unlock();
		local_irq_restore(irq_flags_);

		for (size_t i = 0; i < flen; i += strlen(failures + i) + 1)
			printk(KERN_ERR "%s (inside an isolated log)\n", failures + i);
	}

	isolated_log(const isolated_log &) = delete;
	isolated_log &operator=(const isolated_log &) = delete;

private:
	struct {
		char *buf;
		u32 buf_len, first_idx;
		u64 first_seq;
		u32 next_idx;
		u64 next_seq;
		u32 clear_idx;
		u64 clear_seq, syslog_seq;
		u32 syslog_idx;
		size_t syslog_partial;
		struct console *drivers;
		u64 con_seq;
		u32 con_idx;
		u64 con_seen;
		int ext_count, slot;
		bool known;
		int keep_bootcon, on_cmdline;
		bool suspend_enabled, ignore_loglevel, time;
		u32 requested_len;
		int levels[4];
	} saved_;
	alignas(8) char saved_cont_[sizeof(struct line_cont)];
	struct preferred_console saved_preferred_[MAX_PREFERRED_CONSOLES];
	unsigned long irq_flags_;
};

// Runs `body` as the task `task` (the current task is read from SP_EL0).
template <class F> void run_as_task(struct task_struct *task, F body)
{
	struct task_struct *self = current;

	__asm__ __volatile__("msr sp_el0, %0" ::"r"(task) : "memory");
	body();
	__asm__ __volatile__("msr sp_el0, %0" ::"r"(self) : "memory");
}
