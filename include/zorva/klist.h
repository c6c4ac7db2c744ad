// Klists: lists of reference-counted nodes. An iterator holds a reference to
// the node it stands on, so it may drop the list lock between steps; a node
// deleted meanwhile is only marked dead and leaves the list when its last
// reference goes.
#pragma once

#include <zorva/types.h>
#include <zorva/kernel.h>
#include <zorva/list.h>
#include <zorva/refcount.h>
#include <zorva/spinlock.h>

struct klist_node;

struct klist {
	spinlock_t k_lock;
	struct list_head k_list;
	// Pin and release the object that embeds a node while the node is on
	// the list or held by an iterator; either may be null.
	void (*get)(struct klist_node *node);
	void (*put)(struct klist_node *node);
};

struct klist_node {
	// The klist the node is on, with bit 0 set once the node is dead; null
	// while the node is on no list.
	void *n_klist;
	struct list_head n_node;
	refcount_t n_ref;
};

struct klist_iter {
	struct klist *i_klist;
	struct klist_node *i_cur;
};

#define KLIST_INIT(name, get_fn, put_fn) \
	{__SPIN_LOCK_UNLOCKED(name.k_lock), LIST_HEAD_INIT(name.k_list), get_fn, put_fn}
#define DEFINE_KLIST(name, get_fn, put_fn) struct klist name = KLIST_INIT(name, get_fn, put_fn)

__BEGIN_C
void klist_init(struct klist *k, void (*get)(struct klist_node *), void (*put)(struct klist_node *));
void klist_add_head(struct klist_node *n, struct klist *k);
void klist_add_tail(struct klist_node *n, struct klist *k);
void klist_add_behind(struct klist_node *n, struct klist_node *pos);
void klist_add_before(struct klist_node *n, struct klist_node *pos);
void klist_del(struct klist_node *n);
// Deletes the node and sleeps until no iterator holds it any more.
void klist_remove(struct klist_node *n);
bool klist_node_attached(struct klist_node *n);

void klist_iter_init(struct klist *k, struct klist_iter *i);
void klist_iter_init_node(struct klist *k, struct klist_iter *i, struct klist_node *n);
struct klist_node *klist_next(struct klist_iter *i);
struct klist_node *klist_prev(struct klist_iter *i);
void klist_iter_exit(struct klist_iter *i);
__END_C
