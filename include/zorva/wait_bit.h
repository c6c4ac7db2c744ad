// Bit waits: sleeping until one bit of a word is clear, or until a 32-bit
// counter drops to zero, without the word's owner keeping a wait queue. All
// such sleepers share a hashed table of queue heads and tell themselves
// apart by their key.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/atomic.h>
#include <zorva/bitops.h>
#include <zorva/wait.h>

// What a bit sleeper waits for: bit `bit_nr` of the word at `flags` (-1: a
// counter wait), and for timed waits the absolute jiffies it gives up at.
struct bit_wait_key {
	void *flags;
	int bit_nr;
	unsigned long deadline;
};

struct bit_wait_entry {
	struct bit_wait_key key;
	struct wait_entry wq_entry;
};

#define WAIT_ATOMIC_T_BIT_NR -1

// A sleep action: 0 to keep waiting, anything else ends the wait with it.
typedef int (*wait_bit_action_f)(struct bit_wait_key *key, int mode);
typedef int (*wait_atomic_action_f)(atomic_t *counter);

__BEGIN_C
void bit_wait_table_init(void);
struct waitqueue_head *bit_waitqueue(void *word, int bit);
void __wake_up_bit(struct waitqueue_head *wq_head, void *word, int bit);
void wake_up_bit(void *word, int bit);
void wake_up_atomic_t(atomic_t *counter);
int wake_bit_function(struct wait_entry *entry, unsigned int mode, int wake_flags, void *key);
int wake_counter_function(struct wait_entry *entry, unsigned int mode, int wake_flags, void *key);

int __wait_on_bit(struct waitqueue_head *wq_head, struct bit_wait_entry *wbq_entry,
                  wait_bit_action_f action, unsigned int mode);
int __wait_on_bit_lock(struct waitqueue_head *wq_head, struct bit_wait_entry *wbq_entry,
                       wait_bit_action_f action, unsigned int mode);
int out_of_line_wait_on_bit(void *word, int bit, wait_bit_action_f action, unsigned int mode);
int out_of_line_wait_on_bit_timeout(void *word, int bit, wait_bit_action_f action, unsigned int mode,
                                    unsigned long timeout);
int out_of_line_wait_on_bit_lock(void *word, int bit, wait_bit_action_f action, unsigned int mode);
int out_of_line_wait_on_atomic_t(atomic_t *counter, wait_atomic_action_f action, unsigned int mode);

int bit_wait(struct bit_wait_key *key, int mode);
int bit_wait_io(struct bit_wait_key *key, int mode);
int bit_wait_timeout(struct bit_wait_key *key, int mode);
int bit_wait_io_timeout(struct bit_wait_key *key, int mode);
// The plain sleep of a counter wait.
int atomic_t_wait(atomic_t *counter);
__END_C

// Waits until the bit is clear; 0, or what the action ended the wait with.
static inline int wait_on_bit(unsigned long *word, int bit, unsigned int mode)
{
	might_sleep();
	if (!test_bit(bit, word))
		return 0;
	return out_of_line_wait_on_bit(word, bit, bit_wait, mode);
}

// Waits until the bit is clear and sets it (a bit lock).
static inline int wait_on_bit_lock(unsigned long *word, int bit, unsigned int mode)
{
	might_sleep();
	if (!test_and_set_bit(bit, word))
		return 0;
	return out_of_line_wait_on_bit_lock(word, bit, bit_wait, mode);
}

static inline int wait_on_atomic_t(atomic_t *counter, wait_atomic_action_f action, unsigned int mode)
{
	might_sleep();
	if (atomic_read(counter) == 0)
		return 0;
	return out_of_line_wait_on_atomic_t(counter, action, mode);
}
