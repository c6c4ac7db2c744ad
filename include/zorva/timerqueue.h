// Timer queues: timers ordered by expiry on a red-black tree, with the
// earliest kept at hand. Callers serialise access (the timer base lock).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/rbtree.h>

struct timerqueue_node {
	struct rb_tree_node node;
	s64 expires; // nanoseconds
};

struct timerqueue_head {
	struct rb_tree_root head;
	struct timerqueue_node *next; // the earliest; null when empty
};

__BEGIN_C
// True when the node became the earliest.
bool timerqueue_add(struct timerqueue_head *head, struct timerqueue_node *node);
// True while the queue still has nodes.
bool timerqueue_del(struct timerqueue_head *head, struct timerqueue_node *node);
// The next node in expiry order, or null.
struct timerqueue_node *timerqueue_iterate_next(struct timerqueue_node *node);
__END_C

static inline struct timerqueue_node *timerqueue_getnext(struct timerqueue_head *head)
{
	return head->next;
}

static inline void timerqueue_init(struct timerqueue_node *node) { RB_CLEAR_NODE(&node->node); }

static inline void timerqueue_init_head(struct timerqueue_head *head)
{
	head->head.node = nullptr;
	head->next = nullptr;
}
