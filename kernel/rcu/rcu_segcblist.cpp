// The segmented callback list's operations (the layout is described in
// <zorva/rcu_segcblist.h>). Segment numbers only ever grow toward the end
// of the list, so promotion walks from the front and assignment from the
// back; both keep every tail at or after the one before it.
#include <zorva/rcu_segcblist.h>
#include <zorva/bug.h>
#include <asm/sysreg.h>

namespace {

// Wrap-safe "a is before b" for grace-period numbers.
inline bool seq_before(u64 a, u64 b) { return (s64)(a - b) < 0; }

} // namespace

extern "C" {

void rcu_segcblist_reset(struct rcu_segcblist *l)
{
	l->head = nullptr;
	for (int i = 0; i < RCU_CBLIST_NSEGS; i++) {
		l->tails[i] = &l->head;
		l->gp_seq[i] = 0;
	}
	WRITE_ONCE(l->len, 0);
	l->len_lazy = 0;
}

void rcu_segcblist_switch_off(struct rcu_segcblist *l)
{
	WARN_ON_ONCE(!rcu_segcblist_empty(l));
	WARN_ON_ONCE(rcu_segcblist_n_cbs(l));
	WARN_ON_ONCE(rcu_segcblist_n_lazy_cbs(l));
	WRITE_ONCE(l->tails[RCU_NEXT_TAIL], nullptr);
}

bool rcu_segcblist_has_done(const struct rcu_segcblist *l)
{
	return rcu_segcblist_is_enabled(l) && l->tails[RCU_DONE_TAIL] != &l->head;
}

bool rcu_segcblist_has_pending(const struct rcu_segcblist *l)
{
	return rcu_segcblist_is_enabled(l) && *l->tails[RCU_DONE_TAIL] != nullptr;
}

struct rcu_head *rcu_segcblist_first(const struct rcu_segcblist *l)
{
	return rcu_segcblist_is_enabled(l) ? l->head : nullptr;
}

struct rcu_head *rcu_segcblist_first_pending(const struct rcu_segcblist *l)
{
	return rcu_segcblist_is_enabled(l) ? *l->tails[RCU_DONE_TAIL] : nullptr;
}

void rcu_segcblist_append(struct rcu_segcblist *l, struct rcu_head *head, bool lazy)
{
	WRITE_ONCE(l->len, l->len + 1);
	if (lazy)
		l->len_lazy++;
	// The count goes up before the callback is linked in: whoever sees the
	// callback sees a length that covers it.
	smp_mb();
	head->next = nullptr;
	*l->tails[RCU_NEXT_TAIL] = head;
	l->tails[RCU_NEXT_TAIL] = &head->next;
}

bool rcu_segcblist_append_last_segment(struct rcu_segcblist *l, struct rcu_head *head, bool lazy)
{
	if (rcu_segcblist_n_cbs(l) == 0)
		return false;
	WRITE_ONCE(l->len, l->len + 1);
	if (lazy)
		l->len_lazy++;
	smp_mb();
	head->next = nullptr;
	int i = RCU_NEXT_TAIL;
	while (i > RCU_DONE_TAIL && rcu_segcblist_segempty(l, i))
		i--;
	*l->tails[i] = head;
	for (; i < RCU_CBLIST_NSEGS; i++)
		l->tails[i] = &head->next;
	return true;
}

void rcu_segcblist_take_counts(struct rcu_segcblist *l, struct rcu_cb_chain *chain)
{
	chain->len_lazy += l->len_lazy;
	chain->len += l->len;
	l->len_lazy = 0;
	WRITE_ONCE(l->len, 0);
}

void rcu_segcblist_take_done(struct rcu_segcblist *l, struct rcu_cb_chain *chain)
{
	if (!rcu_segcblist_has_done(l))
		return;
	struct rcu_head **done_end = l->tails[RCU_DONE_TAIL];
	*chain->tail = l->head;
	l->head = *done_end;
	*done_end = nullptr;
	chain->tail = done_end;
	for (int i = RCU_CBLIST_NSEGS - 1; i >= RCU_DONE_TAIL; i--)
		if (l->tails[i] == done_end)
			l->tails[i] = &l->head;
}

void rcu_segcblist_take_pending(struct rcu_segcblist *l, struct rcu_cb_chain *chain)
{
	if (!rcu_segcblist_has_pending(l))
		return;
	*chain->tail = *l->tails[RCU_DONE_TAIL];
	chain->tail = l->tails[RCU_NEXT_TAIL];
	*l->tails[RCU_DONE_TAIL] = nullptr;
	for (int i = RCU_DONE_TAIL + 1; i < RCU_CBLIST_NSEGS; i++)
		l->tails[i] = l->tails[RCU_DONE_TAIL];
}

void rcu_segcblist_put_counts(struct rcu_segcblist *l, struct rcu_cb_chain *chain)
{
	l->len_lazy += chain->len_lazy;
	WRITE_ONCE(l->len, l->len + chain->len);
	chain->len_lazy = 0;
	chain->len = 0;
}

void rcu_segcblist_put_done_back(struct rcu_segcblist *l, struct rcu_cb_chain *chain)
{
	if (!chain->head)
		return;
	*chain->tail = l->head;
	l->head = chain->head;
	for (int i = RCU_DONE_TAIL; i < RCU_CBLIST_NSEGS; i++) {
		if (l->tails[i] != &l->head)
			break;
		l->tails[i] = chain->tail;
	}
	chain->head = nullptr;
	chain->tail = &chain->head;
}

void rcu_segcblist_put_pending_back(struct rcu_segcblist *l, struct rcu_cb_chain *chain)
{
	if (!chain->head)
		return;
	*l->tails[RCU_NEXT_TAIL] = chain->head;
	l->tails[RCU_NEXT_TAIL] = chain->tail;
	chain->head = nullptr;
	chain->tail = &chain->head;
}

void rcu_segcblist_promote(struct rcu_segcblist *l, u64 seq)
{
	WARN_ON_ONCE(!rcu_segcblist_is_enabled(l));
	if (!rcu_segcblist_has_pending(l))
		return;

	// Done grows over every numbered segment whose grace period ended.
	int i = RCU_WAIT_TAIL;
	for (; i < RCU_NEXT_TAIL; i++) {
		if (seq_before(seq, l->gp_seq[i]))
			break;
		l->tails[RCU_DONE_TAIL] = l->tails[i];
	}
	if (i == RCU_WAIT_TAIL)
		return;

	// The segments it swallowed are now empty at its end...
	for (int j = RCU_WAIT_TAIL; j < i; j++)
		l->tails[j] = l->tails[RCU_DONE_TAIL];
	// ...and the numbered segments left move down into their places, so
	// that no empty segment stays in front of a numbered one.
	for (int j = RCU_WAIT_TAIL; i < RCU_NEXT_TAIL; i++, j++) {
		if (l->tails[j] == l->tails[RCU_NEXT_TAIL])
			break;
		l->tails[j] = l->tails[i];
		l->gp_seq[j] = l->gp_seq[i];
	}
}

bool rcu_segcblist_assign_gp(struct rcu_segcblist *l, u64 seq)
{
	WARN_ON_ONCE(!rcu_segcblist_is_enabled(l));
	if (!rcu_segcblist_has_pending(l))
		return false;

	// The newest segment that already waits for an earlier grace period
	// keeps its callbacks; everything after it waits for seq.
	int i = RCU_NEXT_READY_TAIL;
	for (; i > RCU_DONE_TAIL; i--)
		if (!rcu_segcblist_segempty(l, i) && seq_before(l->gp_seq[i], seq))
			break;
	if (++i >= RCU_NEXT_TAIL)
		return false;
	for (; i < RCU_NEXT_TAIL; i++) {
		l->tails[i] = l->tails[RCU_NEXT_TAIL];
		l->gp_seq[i] = seq;
	}
	return true;
}

bool rcu_segcblist_later_gp_needed(const struct rcu_segcblist *l, u64 seq)
{
	for (int i = RCU_WAIT_TAIL; i < RCU_NEXT_TAIL; i++)
		if (!rcu_segcblist_segempty(l, i) && seq_before(seq, l->gp_seq[i]))
			return true;
	return false;
}

void rcu_segcblist_splice(struct rcu_segcblist *dst, struct rcu_segcblist *src)
{
	struct rcu_cb_chain done, pending;

	rcu_cb_chain_init(&done);
	rcu_cb_chain_init(&pending);
	rcu_segcblist_take_counts(src, &done);
	rcu_segcblist_take_done(src, &done);
	rcu_segcblist_take_pending(src, &pending);
	rcu_segcblist_put_counts(dst, &done);
	rcu_segcblist_put_done_back(dst, &done);
	rcu_segcblist_put_pending_back(dst, &pending);
	rcu_segcblist_reset(src);
}

struct rcu_head *rcu_cb_chain_pop(struct rcu_cb_chain *c)
{
	struct rcu_head *head = c->head;
	if (!head)
		return nullptr;
	c->len--;
	c->head = head->next;
	if (!c->head)
		c->tail = &c->head;
	return head;
}

}
