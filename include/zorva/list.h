// Doubly linked intrusive lists (rings through a head) and hash chains (one
// pointer per bucket head).
//
// Every insertion into and unlinking from a list first asks the out-of-line
// checks in lib/list_debug.cpp whether the neighbouring links are sound; when
// they are not, the report has been printed and the operation leaves the list
// as it found it, so that a corrupted list is not corrupted further. Unlinked
// entries are poisoned with addresses that are never mapped, which is what the
// unlinking check recognises when an entry is deleted twice.
#pragma once

#include <zorva/types.h>
#include <zorva/kernel.h>

// Both lie in the non-canonical hole of the address space: following a
// poisoned link faults at once.
#define LIST_POISON1 ((struct list_head *)0xdead000000000100UL)
#define LIST_POISON2 ((struct list_head *)0xdead000000000200UL)

__BEGIN_C
// True when `entry` may be linked between the adjacent `prev` and `next`.
bool __list_add_valid(struct list_head *entry, struct list_head *prev, struct list_head *next);
// True when `entry` may be unlinked from its list.
bool __list_del_entry_valid(struct list_head *entry);
__END_C

#define LIST_HEAD_INIT(name) {&(name), &(name)}
#define LIST_HEAD(name) struct list_head name = LIST_HEAD_INIT(name)

static inline void INIT_LIST_HEAD(struct list_head *list)
{
	WRITE_ONCE(list->next, list);
	list->prev = list;
}

// The one insertion step: `entry` goes between `prev` and `next`. The store
// into prev->next comes last, as one single-copy store, because readers under
// RCU may follow `next` at any moment.
static inline void __list_add(struct list_head *entry, struct list_head *prev, struct list_head *next)
{
	if (!__list_add_valid(entry, prev, next))
		return;
	next->prev = entry;
	entry->next = next;
	entry->prev = prev;
	WRITE_ONCE(prev->next, entry);
}

// After the head (stack order).
static inline void list_add(struct list_head *entry, struct list_head *head) { __list_add(entry, head, head->next); }
// Before the head, that is at the tail (queue order).
static inline void list_add_tail(struct list_head *entry, struct list_head *head) { __list_add(entry, head->prev, head); }

// Joins two entries that become adjacent; no check (the callers check).
static inline void __list_del(struct list_head *prev, struct list_head *next)
{
	next->prev = prev;
	WRITE_ONCE(prev->next, next);
}

// The one unlinking step.
static inline void __list_del_entry(struct list_head *entry)
{
	if (!__list_del_entry_valid(entry))
		return;
	__list_del(entry->prev, entry->next);
}

// Unlinks and poisons the entry, whether or not the check let it unlink.
static inline void list_del(struct list_head *entry)
{
	__list_del_entry(entry);
	entry->next = LIST_POISON1;
	entry->prev = LIST_POISON2;
}

// Unlinking from a list that readers walk under RCU: `next` stays valid for
// a reader that is still on the entry.
// Publishes a fully built entry at the head of a list that RCU readers walk:
// the release store orders the entry's contents before its address.
static inline void list_add_rcu(struct list_head *entry, struct list_head *head)
{
	struct list_head *next = head->next;

	entry->next = next;
	entry->prev = head;
	__atomic_store_n(&head->next, entry, __ATOMIC_RELEASE);
	next->prev = entry;
}

// A walk inside an RCU read section; entries may be added concurrently.
#define list_for_each_entry_rcu(pos, head, member)                                          \
	for (pos = list_entry(__atomic_load_n(&(head)->next, __ATOMIC_ACQUIRE), __typeof__(*pos), \
	                      member);                                                           \
	     &pos->member != (head);                                                             \
	     pos = list_entry(__atomic_load_n(&pos->member.next, __ATOMIC_ACQUIRE),              \
	                      __typeof__(*pos), member))

// list_add_tail for lock-free readers: the entry is complete before it
// becomes reachable.
static inline void list_add_tail_published(struct list_head *entry, struct list_head *head)
{
	struct list_head *prev = head->prev;
	entry->next = head;
	entry->prev = prev;
	__atomic_store_n(&prev->next, entry, __ATOMIC_RELEASE);
	head->prev = entry;
}

static inline void list_del_rcu(struct list_head *entry)
{
	__list_del_entry(entry);
	entry->prev = LIST_POISON2;
}

static inline void list_del_init(struct list_head *entry)
{
	__list_del_entry(entry);
	INIT_LIST_HEAD(entry);
}

// `replacement` takes the place of `old` (no check: `old` stays as it was).
static inline void list_replace(struct list_head *old, struct list_head *replacement)
{
	replacement->next = old->next;
	replacement->next->prev = replacement;
	replacement->prev = old->prev;
	replacement->prev->next = replacement;
}

static inline void list_replace_init(struct list_head *old, struct list_head *replacement)
{
	list_replace(old, replacement);
	INIT_LIST_HEAD(old);
}

static inline void list_move(struct list_head *entry, struct list_head *head)
{
	__list_del_entry(entry);
	list_add(entry, head);
}

static inline void list_move_tail(struct list_head *entry, struct list_head *head)
{
	__list_del_entry(entry);
	list_add_tail(entry, head);
}

static inline bool list_empty(const struct list_head *head) { return READ_ONCE(head->next) == head; }

static inline bool list_is_last(const struct list_head *entry, const struct list_head *head)
{
	return entry->next == head;
}

static inline bool list_is_singular(const struct list_head *head)
{
	return !list_empty(head) && head->next == head->prev;
}

// The first entry becomes the last.
static inline void list_rotate_left(struct list_head *head)
{
	if (!list_empty(head))
		list_move_tail(head->next, head);
}

// Links the entries of `list` (not its head) between `prev` and `next`.
static inline void __list_splice(const struct list_head *list, struct list_head *prev, struct list_head *next)
{
	struct list_head *first = list->next;
	struct list_head *last = list->prev;

	first->prev = prev;
	last->next = next;
	next->prev = last;
	WRITE_ONCE(prev->next, first);
}

// The entries of `list` go after `head`; `list` itself is left stale.
static inline void list_splice(const struct list_head *list, struct list_head *head)
{
	if (!list_empty(list))
		__list_splice(list, head, head->next);
}

// The entries of `list` go before `head` (at its tail).
static inline void list_splice_tail(const struct list_head *list, struct list_head *head)
{
	if (!list_empty(list))
		__list_splice(list, head->prev, head);
}

static inline void list_splice_init(struct list_head *list, struct list_head *head)
{
	if (!list_empty(list)) {
		__list_splice(list, head, head->next);
		INIT_LIST_HEAD(list);
	}
}

static inline void list_splice_tail_init(struct list_head *list, struct list_head *head)
{
	if (!list_empty(list)) {
		__list_splice(list, head->prev, head);
		INIT_LIST_HEAD(list);
	}
}

#define list_entry(ptr, type, member) container_of(ptr, type, member)
#define list_first_entry(ptr, type, member) list_entry((ptr)->next, type, member)
#define list_last_entry(ptr, type, member) list_entry((ptr)->prev, type, member)
#define list_first_entry_or_null(ptr, type, member) \
	(!list_empty(ptr) ? list_first_entry(ptr, type, member) : NULL)
#define list_next_entry(pos, member) list_entry((pos)->member.next, __typeof__(*(pos)), member)
#define list_prev_entry(pos, member) list_entry((pos)->member.prev, __typeof__(*(pos)), member)

#define list_for_each(pos, head) for (pos = (head)->next; pos != (head); pos = pos->next)
#define list_for_each_prev(pos, head) for (pos = (head)->prev; pos != (head); pos = pos->prev)
// Safe against removal of the current entry.
#define list_for_each_safe(pos, n, head) \
	for (pos = (head)->next, n = pos->next; pos != (head); pos = n, n = pos->next)
#define list_for_each_entry(pos, head, member)                           \
	for (pos = list_first_entry(head, __typeof__(*pos), member);         \
	     &pos->member != (head); pos = list_next_entry(pos, member))
#define list_for_each_entry_reverse(pos, head, member)                   \
	for (pos = list_last_entry(head, __typeof__(*pos), member);          \
	     &pos->member != (head); pos = list_prev_entry(pos, member))
#define list_for_each_entry_safe(pos, n, head, member)                   \
	for (pos = list_first_entry(head, __typeof__(*pos), member),         \
	    n = list_next_entry(pos, member);                                \
	     &pos->member != (head); pos = n, n = list_next_entry(n, member))

// Hash chains: not rings, no validity checks. `pprev` points to the link
// that points to the node (the head's `first` or the previous node's `next`);
// a node with a null `pprev` is on no chain.

#define HASH_CHAIN_HEAD_INIT {nullptr}

static inline void INIT_HASH_CHAIN_HEAD(struct hash_chain_head *head) { head->first = nullptr; }

static inline void INIT_HASH_CHAIN_NODE(struct hash_chain_node *node)
{
	node->next = nullptr;
	node->pprev = nullptr;
}

static inline bool hash_chain_unhashed(const struct hash_chain_node *node) { return !node->pprev; }
static inline bool hash_chain_empty(const struct hash_chain_head *head) { return !READ_ONCE(head->first); }

static inline void __hash_chain_del(struct hash_chain_node *node)
{
	struct hash_chain_node *next = node->next;
	struct hash_chain_node **pprev = node->pprev;

	WRITE_ONCE(*pprev, next);
	if (next)
		next->pprev = pprev;
}

static inline void hash_chain_del(struct hash_chain_node *node)
{
	__hash_chain_del(node);
	node->next = (struct hash_chain_node *)LIST_POISON1;
	node->pprev = (struct hash_chain_node **)LIST_POISON2;
}

// Readers under RCU may still be on the node: only `pprev` is poisoned.
static inline void hash_chain_del_rcu(struct hash_chain_node *node)
{
	__hash_chain_del(node);
	node->pprev = (struct hash_chain_node **)LIST_POISON2;
}

// Unlinks a node that will be reused: its links become null.
static inline void hash_chain_del_init(struct hash_chain_node *node)
{
	if (hash_chain_unhashed(node))
		return;
	__hash_chain_del(node);
	INIT_HASH_CHAIN_NODE(node);
}

static inline void hash_chain_add_head(struct hash_chain_node *node, struct hash_chain_head *head)
{
	struct hash_chain_node *first = head->first;

	node->next = first;
	if (first)
		first->pprev = &node->next;
	node->pprev = &head->first;
	WRITE_ONCE(head->first, node);
}

// `node` goes in front of `next`, which is on a chain.
static inline void hash_chain_add_before(struct hash_chain_node *node, struct hash_chain_node *next)
{
	node->pprev = next->pprev;
	node->next = next;
	next->pprev = &node->next;
	WRITE_ONCE(*node->pprev, node);
}

// `node` goes behind `prev`, which is on a chain.
static inline void hash_chain_add_behind(struct hash_chain_node *node, struct hash_chain_node *prev)
{
	node->next = prev->next;
	node->pprev = &prev->next;
	if (node->next)
		node->next->pprev = &node->next;
	WRITE_ONCE(prev->next, node);
}

#define hash_chain_entry(ptr, type, member) container_of(ptr, type, member)
#define hash_chain_entry_safe(ptr, type, member) \
	({ __typeof__(ptr) ____ptr = (ptr); ____ptr ? hash_chain_entry(____ptr, type, member) : NULL; })
#define hash_chain_for_each(pos, head) for (pos = (head)->first; pos; pos = pos->next)
#define hash_chain_for_each_entry(pos, head, member)                                  \
	for (pos = hash_chain_entry_safe((head)->first, __typeof__(*(pos)), member); pos; \
	     pos = hash_chain_entry_safe((pos)->member.next, __typeof__(*(pos)), member))
// Safe against removal of the current entry; `n` is a hash_chain_node pointer.
#define hash_chain_for_each_entry_safe(pos, n, head, member)                          \
	for (pos = hash_chain_entry_safe((head)->first, __typeof__(*pos), member);        \
	     pos && ({ n = pos->member.next; 1; });                                        \
	     pos = hash_chain_entry_safe(n, __typeof__(*pos), member))
