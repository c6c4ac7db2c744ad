// Kernel message dumpers: when the system dies or restarts, each registered
// dumper is called with the reason and pulls the log ring out, line by line
// or as blocks, through the iterator in its own record. The kernel debugger
// reads the log through the same iterator.
// Parameters of this file are "printk.<name>".
#define MODULE_PARAM_PREFIX "printk."
#include <zorva/kernel.h>
#include <zorva/kmsg_dump.h>
#include <zorva/errno.h>
#include <zorva/spinlock.h>
#include <zorva/rcupdate.h>
#include <zorva/moduleparam.h>
#include "internal.h"

extern "C" {
bool always_kmsg_dump;
}

namespace {

// The registered dumpers: changed under dump_list_lock, walked under RCU.
DEFINE_SPINLOCK(dump_list_lock);
LIST_HEAD(dump_list);

// Links `entry` at the tail of a list that readers walk without the lock:
// the entry is complete before the store that publishes it.
void dump_list_add_tail_rcu(struct list_head *entry, struct list_head *head)
{
	struct list_head *prev = head->prev;

	if (!__list_add_valid(entry, prev, head))
		return;
	entry->next = head;
	entry->prev = prev;
	head->prev = entry;
	__atomic_store_n(&prev->next, entry, __ATOMIC_RELEASE);
}

// Sets the dumper's window to everything since the last clear. Called with
// logbuf_lock held.
void dumper_rewind(struct kmsg_dumper *dumper) __must_hold(&logbuf_lock)
{
	dumper->cur_seq = clear_seqnum;
	dumper->cur_idx = clear_idx;
	dumper->next_seq = log_next_seqnum;
	dumper->next_idx = log_next_idx;
}

// Moves a position that the writer has overwritten to the oldest record.
void skip_lost_records(struct kmsg_dumper *dumper) __must_hold(&logbuf_lock)
{
	if (dumper->cur_seq < log_first_seqnum) {
		dumper->cur_seq = log_first_seqnum;
		dumper->cur_idx = log_first_idx;
	}
}

} // namespace

extern "C" {

int kmsg_dump_register(struct kmsg_dumper *dumper)
{
	unsigned long flags;
	int err = -EBUSY;

	if (!dumper->dump)
		return -EINVAL;

	spin_lock_irqsave(&dump_list_lock, flags);
	if (!dumper->registered) {
		dumper->registered = true;
		dump_list_add_tail_rcu(&dumper->list, &dump_list);
		err = 0;
	}
	spin_unlock_irqrestore(&dump_list_lock, flags);
	return err;
}

int kmsg_dump_unregister(struct kmsg_dumper *dumper)
{
	unsigned long flags;

	spin_lock_irqsave(&dump_list_lock, flags);
	if (!dumper->registered) {
		spin_unlock_irqrestore(&dump_list_lock, flags);
		return -EINVAL;
	}
	dumper->registered = false;
	list_del_rcu(&dumper->list);
	spin_unlock_irqrestore(&dump_list_lock, flags);

	// A dump running on another CPU may still be on this dumper.
	synchronize_sched();
	return 0;
}

void kmsg_dump_run(enum kmsg_dump_reason reason)
{
	if (reason > KMSG_DUMP_OOPS && !READ_ONCE(always_kmsg_dump))
		return;

	rcu_read_lock();
	for (struct list_head *pos = rcu_dereference_raw(dump_list.next); pos != &dump_list;
	     pos = rcu_dereference_raw(pos->next)) {
		struct kmsg_dumper *dumper = container_of(pos, struct kmsg_dumper, list);
		unsigned long flags;

		if (dumper->max_reason && reason > dumper->max_reason)
			continue;

		// The iterator functions work only while this is set.
		dumper->active = true;
		logbuf_lock_irqsave(flags);
		dumper_rewind(dumper);
		logbuf_unlock_irqrestore(flags);

		dumper->dump(dumper, reason);

		dumper->active = false;
	}
	rcu_read_unlock();
}

bool kmsg_dump_get_line_unlocked(struct kmsg_dumper *dumper, bool syslog, char *line, size_t size,
                                 size_t *len) __must_hold(&logbuf_lock)
{
	size_t l = 0;
	bool ret = false;

	if (dumper->active) {
		skip_lost_records(dumper);
		// Up to the end of the ring, not only of the window: lines are
		// read as they come.
		if (dumper->cur_seq < log_next_seqnum) {
			l = log_record_format_text(log_record_at(dumper->cur_idx), syslog, line, size);
			dumper->cur_idx = log_record_next(dumper->cur_idx);
			dumper->cur_seq++;
			ret = true;
		}
	}
	if (len)
		*len = l;
	return ret;
}

bool kmsg_dump_get_line(struct kmsg_dumper *dumper, bool syslog, char *line, size_t size,
                        size_t *len)
{
	unsigned long flags;

	logbuf_lock_irqsave(flags);
	bool ret = kmsg_dump_get_line_unlocked(dumper, syslog, line, size, len);
	logbuf_unlock_irqrestore(flags);
	return ret;
}

bool kmsg_dump_get_buffer(struct kmsg_dumper *dumper, bool syslog, char *buf, size_t size,
                          size_t *len)
{
	unsigned long flags;
	size_t l = 0;
	bool ret = false;

	if (!dumper->active || !buf || !size)
		goto out;

	logbuf_lock_irqsave(flags);
	skip_lost_records(dumper);
	if (dumper->cur_seq < dumper->next_seq) {
		u64 seq = dumper->cur_seq;
		u32 idx = dumper->cur_idx;

		// The whole window in syslog form, the longest form of a record.
		while (seq < dumper->next_seq) {
			l += log_record_format_text(log_record_at(idx), true, nullptr, 0);
			idx = log_record_next(idx);
			seq++;
		}

		// Drop the oldest records until the rest fits. A record is only
		// written when it leaves room for one more byte, so the block must
		// be strictly smaller than the buffer, or its newest record would
		// be neither returned now nor left for the next call.
		seq = dumper->cur_seq;
		idx = dumper->cur_idx;
		while (l >= size && seq < dumper->next_seq) {
			l -= log_record_format_text(log_record_at(idx), true, nullptr, 0);
			idx = log_record_next(idx);
			seq++;
		}

		// The next call returns the records before this block.
		const u64 block_seq = seq;
		const u32 block_idx = idx;

		l = 0;
		while (seq < dumper->next_seq) {
			l += log_record_format_text(log_record_at(idx), syslog, buf + l, size - l);
			idx = log_record_next(idx);
			seq++;
		}
		dumper->next_seq = block_seq;
		dumper->next_idx = block_idx;
		ret = true;
	}
	logbuf_unlock_irqrestore(flags);
out:
	if (len)
		*len = l;
	return ret;
}

void kmsg_dump_rewind_unlocked(struct kmsg_dumper *dumper) __must_hold(&logbuf_lock)
{
	dumper_rewind(dumper);
}

void kmsg_dump_rewind(struct kmsg_dumper *dumper)
{
	unsigned long flags;

	logbuf_lock_irqsave(flags);
	dumper_rewind(dumper);
	logbuf_unlock_irqrestore(flags);
}

} // extern "C"

module_param_named(always_kmsg_dump, always_kmsg_dump, bool, 0644);
