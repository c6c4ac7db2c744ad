// The queue of optimistic spinners of one sleeping lock: each spinning CPU
// enqueues its own per-CPU node and spins on that node alone, so only the
// queue's head watches the lock's owner. A queued spinner that must stop
// (a reschedule is due) unlinks itself from the middle of the queue.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// The tail: 0 when empty, else the number + 1 of the last queued CPU.
struct spin_queue {
	int tail;
};

#define SPIN_QUEUE_UNLOCKED {0}

// One per CPU; a CPU spins on at most one lock at a time.
struct spin_queue_node {
	struct spin_queue_node *next;
	struct spin_queue_node *prev;
	int locked;
	int cpu;	// this CPU's number + 1
};

static inline void spin_queue_init(struct spin_queue *queue) { __atomic_store_n(&queue->tail, 0, __ATOMIC_RELAXED); }

static inline bool spin_queue_is_locked(const struct spin_queue *queue)
{
	return __atomic_load_n(&queue->tail, __ATOMIC_RELAXED) != 0;
}

__BEGIN_C
// Heads the queue: true once this CPU is at its head, false when it gave
// up waiting (a reschedule became due). Preemption is off.
bool spin_queue_lock(struct spin_queue *queue);
// Hands the head to the next queued CPU, or empties the queue.
void spin_queue_unlock(struct spin_queue *queue);
__END_C
