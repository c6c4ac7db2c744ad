// Lock-less singly linked lists: any number of producers push with
// compare-and-swap; one consumer pops the first node, or takes the whole list
// at once and reverses it to see the nodes in the order they were added.
#pragma once

#include <zorva/types.h>
#include <zorva/kernel.h>

struct llist_node {
	struct llist_node *next;
};

struct llist_head {
	struct llist_node *first;
};

#define LLIST_HEAD_INIT(name) {nullptr}
#define LLIST_HEAD(name) struct llist_head name = LLIST_HEAD_INIT(name)

static inline void init_llist_head(struct llist_head *list) { list->first = nullptr; }

static inline bool llist_empty(const struct llist_head *head)
{
	return __atomic_load_n(&head->first, __ATOMIC_RELAXED) == nullptr;
}

static inline struct llist_node *llist_next(struct llist_node *node) { return node->next; }

#define llist_entry(ptr, type, member) container_of(ptr, type, member)
#define llist_for_each(pos, node) for ((pos) = (node); (pos); (pos) = (pos)->next)
// The loop tests the node pointer itself: the member address of an entry
// computed from a null node is not reliably null.
#define llist_for_each_entry(pos, node, member)                                      \
	for (struct llist_node *__llist_cur = (node);                                    \
	     __llist_cur && ((pos) = llist_entry(__llist_cur, __typeof__(*(pos)), member), true); \
	     __llist_cur = (pos)->member.next)

__BEGIN_C
bool llist_add_batch(struct llist_node *new_first, struct llist_node *new_last,
                     struct llist_head *head);
struct llist_node *llist_del_first(struct llist_head *head);
struct llist_node *llist_reverse_order(struct llist_node *head);
__END_C

// Pushes one node; true when the list was empty before.
static inline bool llist_add(struct llist_node *node, struct llist_head *head)
{
	return llist_add_batch(node, node, head);
}

// Takes the whole list, newest node first.
static inline struct llist_node *llist_del_all(struct llist_head *head)
{
	return __atomic_exchange_n(&head->first, (struct llist_node *)nullptr, __ATOMIC_ACQ_REL);
}
