// Lock-less singly linked lists.
#include <zorva/llist.h>

// Pushes the pre-linked chain new_first..new_last. The swap publishes the
// chain with release ordering, so a consumer that finds it also sees the
// nodes' contents.
extern "C" bool llist_add_batch(struct llist_node *new_first, struct llist_node *new_last,
                                struct llist_head *head)
{
	struct llist_node *first = __atomic_load_n(&head->first, __ATOMIC_RELAXED);
	do {
		new_last->next = first;
	} while (!__atomic_compare_exchange_n(&head->first, &first, new_first, false,
	                                      __ATOMIC_RELEASE, __ATOMIC_RELAXED));
	return first == nullptr;
}

// Pops the first node. Only one consumer may run at a time: a node popped
// and pushed again between the read of its `next` and the swap would
// otherwise let the swap succeed on a changed list.
extern "C" struct llist_node *llist_del_first(struct llist_head *head)
{
	struct llist_node *entry = __atomic_load_n(&head->first, __ATOMIC_ACQUIRE);
	while (entry) {
		struct llist_node *next = READ_ONCE(entry->next);
		if (__atomic_compare_exchange_n(&head->first, &entry, next, false,
		                                __ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE))
			break;
	}
	return entry;
}

extern "C" struct llist_node *llist_reverse_order(struct llist_node *head)
{
	struct llist_node *reversed = nullptr;
	while (head) {
		struct llist_node *next = head->next;
		head->next = reversed;
		reversed = head;
		head = next;
	}
	return reversed;
}
