// The segmented callback list of RCU and SRCU: one singly linked list of
// rcu_heads cut into four segments by tail pointers. Callbacks enter at the
// end (segment "next", no grace period assigned), are tagged with the
// grace-period number they need (segments "wait" and "next_ready"), and move
// to the front segment "done" once that grace period ended. A plain chain
// (rcu_cb_chain) carries callbacks while they are moved or invoked.
//
// Every operation runs with interrupts off or on a list nobody else sees.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/rcupdate.h>

enum rcu_seg {
	RCU_DONE_TAIL = 0,       // grace period over: ready to invoke
	RCU_WAIT_TAIL = 1,       // waiting for gp_seq[1]
	RCU_NEXT_READY_TAIL = 2, // waiting for gp_seq[2]
	RCU_NEXT_TAIL = 3,       // not yet given a number
	RCU_CBLIST_NSEGS = 4,
};

struct rcu_segcblist {
	struct rcu_head *head;
	// tails[i] is the next slot that ends segment i: &head or a next field
	// in the list; never before tails[i - 1]. tails[3] null: disabled.
	struct rcu_head **tails[RCU_CBLIST_NSEGS];
	u64 gp_seq[RCU_CBLIST_NSEGS];
	// Callbacks, including those taken out for invocation and not yet
	// accounted back; and how many of them are kfree_call_rcu frees.
	s64 len;
	s64 len_lazy;
};

struct rcu_cb_chain {
	struct rcu_head *head;
	struct rcu_head **tail;
	s64 len;
	s64 len_lazy;
};

static inline bool rcu_segcblist_is_enabled(const struct rcu_segcblist *l)
{
	return READ_ONCE(l->tails[RCU_NEXT_TAIL]) != nullptr;
}

static inline bool rcu_segcblist_empty(const struct rcu_segcblist *l)
{
	return READ_ONCE(l->head) == nullptr;
}

static inline s64 rcu_segcblist_n_cbs(const struct rcu_segcblist *l) { return READ_ONCE(l->len); }
static inline s64 rcu_segcblist_n_lazy_cbs(const struct rcu_segcblist *l) { return l->len_lazy; }

// Whether segment seg holds no callback.
static inline bool rcu_segcblist_segempty(const struct rcu_segcblist *l, int seg)
{
	if (seg == RCU_DONE_TAIL)
		return l->tails[RCU_DONE_TAIL] == &l->head;
	return l->tails[seg] == l->tails[seg - 1];
}

static inline void rcu_cb_chain_init(struct rcu_cb_chain *c)
{
	c->head = nullptr;
	c->tail = &c->head;
	c->len = 0;
	c->len_lazy = 0;
}

__BEGIN_C
// Empty and enabled: head null, every tail at &head, counts 0.
void rcu_segcblist_reset(struct rcu_segcblist *l);
// Disables an empty list (warns unless empty with both counts 0).
void rcu_segcblist_switch_off(struct rcu_segcblist *l);
bool rcu_segcblist_has_done(const struct rcu_segcblist *l);
bool rcu_segcblist_has_pending(const struct rcu_segcblist *l);
struct rcu_head *rcu_segcblist_first(const struct rcu_segcblist *l);
struct rcu_head *rcu_segcblist_first_pending(const struct rcu_segcblist *l);
void rcu_segcblist_append(struct rcu_segcblist *l, struct rcu_head *head, bool lazy);
// Appends to the last non-empty segment; false (nothing done) when the
// list holds no callback at all.
bool rcu_segcblist_append_last_segment(struct rcu_segcblist *l, struct rcu_head *head, bool lazy);
void rcu_segcblist_take_counts(struct rcu_segcblist *l, struct rcu_cb_chain *chain);
void rcu_segcblist_take_done(struct rcu_segcblist *l, struct rcu_cb_chain *chain);
void rcu_segcblist_take_pending(struct rcu_segcblist *l, struct rcu_cb_chain *chain);
void rcu_segcblist_put_counts(struct rcu_segcblist *l, struct rcu_cb_chain *chain);
void rcu_segcblist_put_done_back(struct rcu_segcblist *l, struct rcu_cb_chain *chain);
void rcu_segcblist_put_pending_back(struct rcu_segcblist *l, struct rcu_cb_chain *chain);
// Moves the callbacks whose grace period seq has ended into done.
void rcu_segcblist_promote(struct rcu_segcblist *l, u64 seq);
// Gives the callbacks that have no number yet (or a later one than needed)
// the number seq; true when a callback got a new number.
bool rcu_segcblist_assign_gp(struct rcu_segcblist *l, u64 seq);
bool rcu_segcblist_later_gp_needed(const struct rcu_segcblist *l, u64 seq);
// Moves every callback of src into dst (done ahead of dst's, pending after
// dst's newest) and resets src.
void rcu_segcblist_splice(struct rcu_segcblist *dst, struct rcu_segcblist *src);
struct rcu_head *rcu_cb_chain_pop(struct rcu_cb_chain *c);
__END_C
