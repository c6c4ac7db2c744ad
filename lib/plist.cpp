// Priority-sorted lists.
#include <zorva/plist.h>
#include <zorva/bug.h>

extern "C" void plist_insert(struct plist_node *node, struct plist_head *head)
{
	struct list_head *insert_before = &head->node_list;

	WARN_ON(!plist_node_empty(node));
	WARN_ON(!list_empty(&node->prio_list));

	if (!plist_head_empty(head)) {
		// One step per distinct priority: stop at the first representative
		// of a greater priority, or come back round to the first one.
		struct plist_node *first = plist_first(head);
		struct plist_node *iter = first;
		struct plist_node *passed = nullptr;
		do {
			if (node->prio < iter->prio) {
				insert_before = &iter->node_list;
				break;
			}
			passed = iter;
			iter = list_entry(iter->prio_list.next, struct plist_node, prio_list);
		} while (iter != first);

		// The node represents its priority unless an equal one came first.
		if (!passed || passed->prio != node->prio)
			list_add_tail(&node->prio_list, &iter->prio_list);
	}
	list_add_tail(&node->node_list, insert_before);
}

extern "C" void plist_remove(struct plist_node *node, struct plist_head *head)
{
	if (!list_empty(&node->prio_list)) {
		// The next node of the same priority, if any, takes over as its
		// representative.
		if (node->node_list.next != &head->node_list) {
			struct plist_node *next = plist_next(node);
			if (list_empty(&next->prio_list))
				list_add(&next->prio_list, &node->prio_list);
		}
		list_del_init(&node->prio_list);
	}
	list_del_init(&node->node_list);
}

// Round-robin among equals: the node goes behind the other nodes of its
// priority.
extern "C" void plist_move_to_tail(struct plist_node *node, struct plist_head *head)
{
	BUG_ON(plist_head_empty(head));
	BUG_ON(plist_node_empty(node));

	if (node == plist_last(head))
		return;
	struct plist_node *iter = plist_next(node);
	if (node->prio != iter->prio)
		return;

	plist_remove(node, head);

	struct list_head *insert_before = &head->node_list;
	plist_for_each_continue(iter, head) {
		if (node->prio != iter->prio) {
			insert_before = &iter->node_list;
			break;
		}
	}
	// The first node of this priority is another one now, so the node stays
	// off the priority list.
	list_add_tail(&node->node_list, insert_before);
}
