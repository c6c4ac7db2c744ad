// Timer queues on a red-black tree ordered by expiry; equal expiries queue
// after the ones already there, so timers due together run in the order
// they were added.
#include <zorva/timerqueue.h>
#include <zorva/bug.h>

extern "C" bool timerqueue_add(struct timerqueue_head *head, struct timerqueue_node *node)
{
	struct rb_tree_node **p = &head->head.node, *parent = nullptr;

	// Linking a node that is already in a tree would corrupt both trees:
	// report it and leave the queues as they are.
	if (WARN_ON_ONCE(!RB_EMPTY_NODE(&node->node)))
		return false;

	while (*p) {
		parent = *p;
		struct timerqueue_node *ptr = rb_entry(parent, struct timerqueue_node, node);
		if (node->expires < ptr->expires)
			p = &parent->left;
		else
			p = &parent->right;
	}
	rb_link_node(&node->node, parent, p);
	rb_insert_color(&node->node, &head->head);

	if (!head->next || node->expires < head->next->expires) {
		head->next = node;
		return true;
	}
	return false;
}

extern "C" bool timerqueue_del(struct timerqueue_head *head, struct timerqueue_node *node)
{
	// Erasing a node that is in no tree would corrupt this one.
	if (WARN_ON_ONCE(RB_EMPTY_NODE(&node->node)))
		return head->next != nullptr;

	if (head->next == node) {
		struct rb_tree_node *rbn = rb_next(&node->node);
		head->next = rbn ? rb_entry(rbn, struct timerqueue_node, node) : nullptr;
	}
	rb_erase(&node->node, &head->head);
	RB_CLEAR_NODE(&node->node);
	return head->next != nullptr;
}

extern "C" struct timerqueue_node *timerqueue_iterate_next(struct timerqueue_node *node)
{
	if (!node)
		return nullptr;
	struct rb_tree_node *next = rb_next(&node->node);
	if (!next)
		return nullptr;
	return rb_entry(next, struct timerqueue_node, node);
}
