// Klists: reference-counted list nodes that iterators can hold while the
// list lock is dropped.
#include <zorva/klist.h>
#include <zorva/bug.h>
#include <zorva/sched.h>

namespace {

constexpr unsigned long knode_dead_mark = 1;

// A task waiting in klist_remove() for a node's release.
struct klist_waiter {
	struct list_head list;
	struct klist_node *node;
	struct task_struct *process;
	int woken;
};

DEFINE_SPINLOCK(klist_remove_lock);
LIST_HEAD(klist_remove_waiters);

// The owner word changes under the klist lock but klist_node_attached()
// reads it without: it is stored whole.
void set_owner(struct klist_node *n, void *owner) { __atomic_store_n(&n->n_klist, owner, __ATOMIC_RELAXED); }

struct klist *knode_klist(struct klist_node *n)
{
	return (struct klist *)((unsigned long)n->n_klist & ~knode_dead_mark);
}

bool knode_dead(struct klist_node *n)
{
	return (unsigned long)n->n_klist & knode_dead_mark;
}

void knode_kill(struct klist_node *n)
{
	WARN_ON(knode_dead(n));
	set_owner(n, (void *)((unsigned long)n->n_klist | knode_dead_mark));
}

struct klist_node *to_klist_node(struct list_head *link)
{
	return container_of(link, struct klist_node, n_node);
}

void klist_node_init(struct klist *k, struct klist_node *n)
{
	// A node still marked dead is held by an iterator on some list: adding
	// it again would link it twice.
	WARN_ON(knode_dead(n));
	INIT_LIST_HEAD(&n->n_node);
	refcount_set(&n->n_ref, 1);
	set_owner(n, k);
	if (k->get)
		k->get(n);
}

// The last reference went (under the klist lock): unlink the node and wake
// whoever waits for it in klist_remove().
void klist_release(struct klist_node *n)
{
	WARN_ON(!knode_dead(n));
	list_del(&n->n_node);

	spin_lock(&klist_remove_lock);
	struct klist_waiter *waiter, *tmp;
	list_for_each_entry_safe(waiter, tmp, &klist_remove_waiters, list) {
		if (waiter->node != n)
			continue;
		// The waiter record lives on the waiting task's stack and may be
		// gone as soon as the flag is seen: read the task first.
		struct task_struct *process = waiter->process;
		list_del(&waiter->list);
		__atomic_store_n(&waiter->woken, 1, __ATOMIC_RELAXED);
		__atomic_thread_fence(__ATOMIC_SEQ_CST);
		wake_up_process(process);
	}
	spin_unlock(&klist_remove_lock);
	set_owner(n, nullptr);
}

// Drops a reference under the klist lock; true when it was the last one
// and the node has been released.
bool klist_dec_and_del(struct klist_node *n)
{
	if (!refcount_dec_and_test(&n->n_ref))
		return false;
	klist_release(n);
	return true;
}

void klist_put(struct klist_node *n, bool kill)
{
	struct klist *k = knode_klist(n);
	void (*put)(struct klist_node *) = k->put;

	spin_lock(&k->k_lock);
	if (kill)
		knode_kill(n);
	if (!klist_dec_and_del(n))
		put = nullptr;
	spin_unlock(&k->k_lock);
	if (put)
		put(n);
}

// One iteration step; `forward` picks the direction.
struct klist_node *klist_step(struct klist_iter *i, bool forward)
{
	struct klist *k = i->i_klist;
	void (*put)(struct klist_node *) = k->put;
	struct klist_node *last = i->i_cur;
	struct klist_node *next;

	spin_lock(&k->k_lock);
	if (last) {
		// Read the neighbour before the reference goes: the release unlinks
		// the node.
		next = to_klist_node(forward ? last->n_node.next : last->n_node.prev);
		if (!klist_dec_and_del(last))
			put = nullptr;
	} else {
		next = to_klist_node(forward ? k->k_list.next : k->k_list.prev);
	}

	i->i_cur = nullptr;
	while (&next->n_node != &k->k_list) {
		if (!knode_dead(next)) {
			refcount_inc(&next->n_ref);
			i->i_cur = next;
			break;
		}
		next = to_klist_node(forward ? next->n_node.next : next->n_node.prev);
	}
	spin_unlock(&k->k_lock);

	if (put && last)
		put(last);
	return i->i_cur;
}

} // namespace

extern "C" void klist_init(struct klist *k, void (*get)(struct klist_node *),
                           void (*put)(struct klist_node *))
{
	INIT_LIST_HEAD(&k->k_list);
	spin_lock_init(&k->k_lock);
	k->get = get;
	k->put = put;
}

extern "C" void klist_add_head(struct klist_node *n, struct klist *k)
{
	klist_node_init(k, n);
	spin_lock(&k->k_lock);
	list_add(&n->n_node, &k->k_list);
	spin_unlock(&k->k_lock);
}

extern "C" void klist_add_tail(struct klist_node *n, struct klist *k)
{
	klist_node_init(k, n);
	spin_lock(&k->k_lock);
	list_add_tail(&n->n_node, &k->k_list);
	spin_unlock(&k->k_lock);
}

extern "C" void klist_add_behind(struct klist_node *n, struct klist_node *pos)
{
	struct klist *k = knode_klist(pos);
	klist_node_init(k, n);
	spin_lock(&k->k_lock);
	list_add(&n->n_node, &pos->n_node);
	spin_unlock(&k->k_lock);
}

extern "C" void klist_add_before(struct klist_node *n, struct klist_node *pos)
{
	struct klist *k = knode_klist(pos);
	klist_node_init(k, n);
	spin_lock(&k->k_lock);
	list_add_tail(&n->n_node, &pos->n_node);
	spin_unlock(&k->k_lock);
}

extern "C" void klist_del(struct klist_node *n)
{
	klist_put(n, true);
}

extern "C" void klist_remove(struct klist_node *n)
{
	struct klist_waiter waiter;
	waiter.node = n;
	waiter.process = current;
	waiter.woken = 0;

	spin_lock(&klist_remove_lock);
	list_add(&waiter.list, &klist_remove_waiters);
	spin_unlock(&klist_remove_lock);

	klist_del(n);

	for (;;) {
		set_current_state(TASK_UNINTERRUPTIBLE);
		if (__atomic_load_n(&waiter.woken, __ATOMIC_ACQUIRE))
			break;
		schedule();
	}
	__set_current_state(TASK_RUNNING);
}

extern "C" bool klist_node_attached(struct klist_node *n)
{
	return __atomic_load_n(&n->n_klist, __ATOMIC_RELAXED) != nullptr;
}

extern "C" void klist_iter_init_node(struct klist *k, struct klist_iter *i, struct klist_node *n)
{
	i->i_klist = k;
	i->i_cur = nullptr;
	// A node whose count reached zero is being released: start before the
	// first node instead.
	if (n && refcount_inc_not_zero(&n->n_ref))
		i->i_cur = n;
}

extern "C" void klist_iter_init(struct klist *k, struct klist_iter *i)
{
	klist_iter_init_node(k, i, nullptr);
}

extern "C" void klist_iter_exit(struct klist_iter *i)
{
	if (i->i_cur) {
		klist_put(i->i_cur, false);
		i->i_cur = nullptr;
	}
}

extern "C" struct klist_node *klist_next(struct klist_iter *i)
{
	return klist_step(i, true);
}

extern "C" struct klist_node *klist_prev(struct klist_iter *i)
{
	return klist_step(i, false);
}
