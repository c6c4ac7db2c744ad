// Priority-sorted lists: nodes in ascending priority (lower numbers first),
// first in first out among equal priorities. Besides the full list, the first
// node of each priority sits on a short priority list, so that an insertion
// walks one node per distinct priority.
#pragma once

#include <zorva/types.h>
#include <zorva/kernel.h>
#include <zorva/list.h>

struct plist_head {
	struct list_head node_list;
};

struct plist_node {
	int prio;
	struct list_head prio_list;  // linked only while the first node of its priority
	struct list_head node_list;
};

#define PLIST_HEAD_INIT(head) {LIST_HEAD_INIT((head).node_list)}
#define PLIST_HEAD(head) struct plist_head head = PLIST_HEAD_INIT(head)
#define PLIST_NODE_INIT(node, priority) \
	{(priority), LIST_HEAD_INIT((node).prio_list), LIST_HEAD_INIT((node).node_list)}

static inline void plist_head_init(struct plist_head *head) { INIT_LIST_HEAD(&head->node_list); }

static inline void plist_node_init(struct plist_node *node, int prio)
{
	node->prio = prio;
	INIT_LIST_HEAD(&node->prio_list);
	INIT_LIST_HEAD(&node->node_list);
}

static inline bool plist_head_empty(const struct plist_head *head) { return list_empty(&head->node_list); }
// A node is on no list while its full-list link points to itself.
static inline bool plist_node_empty(const struct plist_node *node) { return list_empty(&node->node_list); }

static inline struct plist_node *plist_first(const struct plist_head *head)
{
	return list_entry(head->node_list.next, struct plist_node, node_list);
}

static inline struct plist_node *plist_last(const struct plist_head *head)
{
	return list_entry(head->node_list.prev, struct plist_node, node_list);
}

#define plist_next(pos) list_next_entry(pos, node_list)
#define plist_first_entry(head, type, member) container_of(plist_first(head), type, member)
#define plist_last_entry(head, type, member) container_of(plist_last(head), type, member)

// Iteration over the full list, in priority order.
#define plist_for_each(pos, head) list_for_each_entry(pos, &(head)->node_list, node_list)
// Continues after pos.
#define plist_for_each_continue(pos, head)                                        \
	for (pos = plist_next(pos); &pos->node_list != &(head)->node_list; pos = plist_next(pos))
#define plist_for_each_entry(pos, head, member) list_for_each_entry(pos, &(head)->node_list, member.node_list)

__BEGIN_C
void plist_insert(struct plist_node *node, struct plist_head *head);
void plist_remove(struct plist_node *node, struct plist_head *head);
void plist_move_to_tail(struct plist_node *node, struct plist_head *head);
__END_C
