// Simple wait queues: a raw spinlock and a list of sleeping tasks, no
// callbacks. Waking is cheap and bounded: the wake-all drops the lock between
// sleepers.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/spinlock.h>

struct task_struct;

struct swait_queue_head {
	raw_spinlock_t lock;
	struct list_head sleepers;
};

// A sleeper; self-linked when not queued.
struct swait_entry {
	struct task_struct *task;
	struct list_head sleepers;
};

__BEGIN_C
void __init_swait_queue_head(struct swait_queue_head *q, const char *name, struct lockdep_class_key *key);
void init_swait_entry(struct swait_entry *entry);
void swake_up_locked(struct swait_queue_head *q);
void swake_up(struct swait_queue_head *q);
void swake_up_all(struct swait_queue_head *q);
void swait_enqueue_locked(struct swait_queue_head *q, struct swait_entry *entry);
void prepare_to_swait(struct swait_queue_head *q, struct swait_entry *entry, int state);
long prepare_to_swait_event(struct swait_queue_head *q, struct swait_entry *entry, int state);
void swait_dequeue_locked(struct swait_queue_head *q, struct swait_entry *entry);
void finish_swait(struct swait_queue_head *q, struct swait_entry *entry);
__END_C

#define init_swait_queue_head(q)                                               \
	do {                                                                       \
		static struct lockdep_class_key __key;                                 \
		__init_swait_queue_head((q), #q, &__key);                              \
	} while (0)
