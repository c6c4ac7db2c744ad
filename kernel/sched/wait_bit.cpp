// Bit waits: a sleeper waits for one bit of a word to clear (or a counter
// to reach zero) on a queue head picked by hashing the word's address and
// bit; wake-ups on a shared head wake only the sleepers whose key matches.
#include "sched.h"
#include <zorva/wait_bit.h>
#include <zorva/errno.h>
#include <zorva/jiffies.h>

namespace {

constexpr int kWaitTableBits = 8;
struct waitqueue_head bit_wait_table[1 << kWaitTableBits];

inline bool key_bit_set(const struct bit_wait_key *key)
{
	return test_bit(key->bit_nr, (const volatile unsigned long *)key->flags);
}

// The slot of a counter: its address with bit 0 cleared, and that bit.
inline struct waitqueue_head *counter_waitqueue(atomic_t *counter)
{
	unsigned long p = (unsigned long)counter;
	return bit_waitqueue((void *)(p & ~1UL), (int)(p & 1));
}

void init_bit_entry(struct bit_wait_entry *e, void *word, int bit, wait_wake_fn fn)
{
	e->key.flags = word;
	e->key.bit_nr = bit;
	e->key.deadline = 0;
	e->wq_entry.flags = 0;
	e->wq_entry.sleeper = current;
	e->wq_entry.wake_fn = fn;
	INIT_LIST_HEAD(&e->wq_entry.link);
}

} // namespace

extern "C" {

__sched int bit_wait(struct bit_wait_key *key, int mode)
{
	schedule();
	return signal_pending_state(mode, current) ? -EINTR : 0;
}

__sched int bit_wait_io(struct bit_wait_key *key, int mode)
{
	io_schedule();
	return signal_pending_state(mode, current) ? -EINTR : 0;
}

__sched int bit_wait_timeout(struct bit_wait_key *key, int mode)
{
	unsigned long now = READ_ONCE(jiffies);

	if ((long)(now - key->deadline) >= 0)
		return -EAGAIN;
	schedule_timeout((long)(key->deadline - now));
	return signal_pending_state(mode, current) ? -EINTR : 0;
}

__sched int bit_wait_io_timeout(struct bit_wait_key *key, int mode)
{
	unsigned long now = READ_ONCE(jiffies);

	if ((long)(now - key->deadline) >= 0)
		return -EAGAIN;
	io_schedule_timeout((long)(key->deadline - now));
	return signal_pending_state(mode, current) ? -EINTR : 0;
}

__sched int atomic_t_wait(atomic_t *counter)
{
	schedule();
	return 0;
}

void bit_wait_table_init(void)
{
	static struct lockdep_class_key key;

	for (struct waitqueue_head &head : bit_wait_table)
		__init_waitqueue_head(&head, "bit_wait_table + i", &key);
}

// The top 8 bits of a multiplicative hash of (address << 6 | bit).
struct waitqueue_head *bit_waitqueue(void *word, int bit)
{
	u64 v = ((u64)(unsigned long)word << 6) | (u64)(s64)bit;
	return &bit_wait_table[(v * 0x61C8864680B583EBULL) >> (64 - kWaitTableBits)];
}

int wake_bit_function(struct wait_entry *entry, unsigned int mode, int wake_flags, void *arg)
{
	struct bit_wait_key *key = (struct bit_wait_key *)arg;
	struct bit_wait_entry *wbq = container_of(entry, struct bit_wait_entry, wq_entry);

	if (wbq->key.flags != key->flags || wbq->key.bit_nr != key->bit_nr || key_bit_set(key))
		return 0;
	return autoremove_wake_function(entry, mode, wake_flags, arg);
}

int wake_counter_function(struct wait_entry *entry, unsigned int mode, int wake_flags, void *arg)
{
	struct bit_wait_key *key = (struct bit_wait_key *)arg;
	struct bit_wait_entry *wbq = container_of(entry, struct bit_wait_entry, wq_entry);

	if (wbq->key.flags != key->flags || wbq->key.bit_nr != key->bit_nr ||
	    atomic_read((atomic_t *)key->flags) != 0)
		return 0;
	return autoremove_wake_function(entry, mode, wake_flags, arg);
}

// The waker made its change visible (a full barrier after clearing the bit)
// before this unlocked emptiness test.
void __wake_up_bit(struct waitqueue_head *wq_head, void *word, int bit)
{
	struct bit_wait_key key = {word, bit, 0};

	if (waitqueue_active(wq_head))
		__wake_up(wq_head, TASK_NORMAL, 1, &key);
}

void wake_up_bit(void *word, int bit) { __wake_up_bit(bit_waitqueue(word, bit), word, bit); }

void wake_up_atomic_t(atomic_t *counter)
{
	__wake_up_bit(counter_waitqueue(counter), counter, WAIT_ATOMIC_T_BIT_NR);
}

__sched int __wait_on_bit(struct waitqueue_head *wq_head, struct bit_wait_entry *wbq,
                          wait_bit_action_f action, unsigned int mode)
{
	int ret = 0;

	do {
		prepare_to_wait(wq_head, &wbq->wq_entry, (int)mode);
		if (key_bit_set(&wbq->key))
			ret = action(&wbq->key, (int)mode);
	} while (key_bit_set(&wbq->key) && !ret);
	finish_wait(wq_head, &wbq->wq_entry);
	return ret;
}

// Owning the bit wins over a failed action: a caller that finds it clear at
// the test-and-set holds the lock whatever the action said.
__sched int __wait_on_bit_lock(struct waitqueue_head *wq_head, struct bit_wait_entry *wbq,
                               wait_bit_action_f action, unsigned int mode)
{
	for (;;) {
		int ret = 0;

		prepare_to_wait_exclusive(wq_head, &wbq->wq_entry, (int)mode);
		if (key_bit_set(&wbq->key)) {
			ret = action(&wbq->key, (int)mode);
			if (ret)
				finish_wait(wq_head, &wbq->wq_entry);
		}
		if (!test_and_set_bit(wbq->key.bit_nr, (volatile unsigned long *)wbq->key.flags)) {
			if (!ret)
				finish_wait(wq_head, &wbq->wq_entry);
			return 0;
		}
		if (ret)
			return ret;
	}
}

__sched int out_of_line_wait_on_bit(void *word, int bit, wait_bit_action_f action, unsigned int mode)
{
	struct bit_wait_entry e;

	init_bit_entry(&e, word, bit, wake_bit_function);
	return __wait_on_bit(bit_waitqueue(word, bit), &e, action, mode);
}

__sched int out_of_line_wait_on_bit_timeout(void *word, int bit, wait_bit_action_f action,
                                            unsigned int mode, unsigned long timeout)
{
	struct bit_wait_entry e;

	init_bit_entry(&e, word, bit, wake_bit_function);
	e.key.deadline = jiffies + timeout;
	return __wait_on_bit(bit_waitqueue(word, bit), &e, action, mode);
}

__sched int out_of_line_wait_on_bit_lock(void *word, int bit, wait_bit_action_f action, unsigned int mode)
{
	struct bit_wait_entry e;

	init_bit_entry(&e, word, bit, wake_bit_function);
	return __wait_on_bit_lock(bit_waitqueue(word, bit), &e, action, mode);
}

__sched int out_of_line_wait_on_atomic_t(atomic_t *counter, wait_atomic_action_f action, unsigned int mode)
{
	struct waitqueue_head *wq_head = counter_waitqueue(counter);
	struct bit_wait_entry e;
	int ret;

	init_bit_entry(&e, counter, WAIT_ATOMIC_T_BIT_NR, wake_counter_function);
	do {
		prepare_to_wait(wq_head, &e.wq_entry, (int)mode);
		if (atomic_read(counter) == 0) {
			ret = 0;
			break;
		}
		ret = action(counter);
	} while (!ret && atomic_read(counter) != 0);
	finish_wait(wq_head, &e.wq_entry);
	return ret;
}

}
