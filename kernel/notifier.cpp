// Notifier chains: registration in priority order, unlinking, and the walk
// with its early stop, for the atomic, blocking, raw and SRCU kinds; and the
// die chain that traps report every oops to.
//
// Entries are published with a release store, so a walker that takes no
// lock (atomic chains under an RCU read section, SRCU chains under their
// domain) always finds a complete entry. Unlinking leaves the entry's own
// link intact: a walker standing on it still reaches the rest of the chain.
#include <zorva/notifier.h>
#include <zorva/printk.h>
#include <zorva/errno.h>
#include <zorva/bug.h>
#include <zorva/rcupdate.h>
#include <zorva/start.h>
#include <zorva/extable.h>

namespace {

// Links `n` in front of the first entry of lower priority. With `unique`,
// finding `n` itself on the way leaves the chain as it is.
int chain_insert(struct notifier_entry **nl, struct notifier_entry *n, bool unique)
{
	while (*nl && (*nl)->priority >= n->priority) {
		if (unique && *nl == n)
			return 0;
		nl = &(*nl)->next;
	}
	n->next = *nl;
	rcu_assign_pointer(*nl, n);
	return 0;
}

int chain_unlink(struct notifier_entry **nl, struct notifier_entry *n)
{
	for (; *nl; nl = &(*nl)->next) {
		if (*nl == n) {
			rcu_assign_pointer(*nl, n->next);
			return 0;
		}
	}
	return -ENOENT;
}

// Calls the entries from `nb` on until one asks to stop or `nr_to_call`
// (-1: no limit) have been called. An entry whose callback is not kernel
// code is skipped with a warning, uncalled and uncounted.
int chain_walk(struct notifier_entry *nb, unsigned long val, void *v, int nr_to_call,
               int *nr_calls)
{
	int ret = NOTIFY_DONE;

	while (nb && nr_to_call) {
		struct notifier_entry *next = rcu_dereference_raw(nb->next);
		if (!addr_is_kernel_text((unsigned long)nb->notifier_call)) {
			WARN(1, "Invalid notifier called!");
			nb = next;
			continue;
		}
		ret = nb->notifier_call(nb, val, v);
		if (nr_calls)
			(*nr_calls)++;
		if (ret & NOTIFY_STOP_MASK)
			break;
		nb = next;
		nr_to_call--;
	}
	return ret;
}

// While the system boots only one CPU runs and interrupts may be off:
// blocking and SRCU chains change without their locks then.
bool booting(void) { return kernel_state == KERNEL_STATE_BOOTING; }

struct atomic_notifier_head die_chain = ATOMIC_NOTIFIER_INIT(die_chain);

} // namespace

extern "C" {

// ---- Atomic chains ----

int atomic_notifier_chain_register(struct atomic_notifier_head *nh, struct notifier_entry *n)
{
	unsigned long flags;
	spin_lock_irqsave(&nh->lock, flags);
	int ret = chain_insert(&nh->head, n, false);
	spin_unlock_irqrestore(&nh->lock, flags);
	return ret;
}

int atomic_notifier_chain_unregister(struct atomic_notifier_head *nh, struct notifier_entry *n)
{
	unsigned long flags;
	spin_lock_irqsave(&nh->lock, flags);
	int ret = chain_unlink(&nh->head, n);
	spin_unlock_irqrestore(&nh->lock, flags);
	synchronize_rcu();
	return ret;
}

int __atomic_notifier_call_chain(struct atomic_notifier_head *nh, unsigned long val, void *v,
                                 int nr_to_call, int *nr_calls)
{
	rcu_read_lock();
	int ret = chain_walk(rcu_dereference_raw(nh->head), val, v, nr_to_call, nr_calls);
	rcu_read_unlock();
	return ret;
}

int atomic_notifier_call_chain(struct atomic_notifier_head *nh, unsigned long val, void *v)
{
	return __atomic_notifier_call_chain(nh, val, v, -1, nullptr);
}

// ---- Blocking chains ----

int blocking_notifier_chain_register(struct blocking_notifier_head *nh, struct notifier_entry *n)
{
	if (booting())
		return chain_insert(&nh->head, n, false);
	down_write(&nh->rwsem);
	int ret = chain_insert(&nh->head, n, false);
	up_write(&nh->rwsem);
	return ret;
}

int blocking_notifier_chain_cond_register(struct blocking_notifier_head *nh,
                                          struct notifier_entry *n)
{
	down_write(&nh->rwsem);
	int ret = chain_insert(&nh->head, n, true);
	up_write(&nh->rwsem);
	return ret;
}

int blocking_notifier_chain_unregister(struct blocking_notifier_head *nh,
                                       struct notifier_entry *n)
{
	if (booting())
		return chain_unlink(&nh->head, n);
	down_write(&nh->rwsem);
	int ret = chain_unlink(&nh->head, n);
	up_write(&nh->rwsem);
	return ret;
}

int __blocking_notifier_call_chain(struct blocking_notifier_head *nh, unsigned long val, void *v,
                                   int nr_to_call, int *nr_calls)
{
	// An empty chain is not worth the semaphore; a racing registration
	// may or may not be seen either way.
	if (!rcu_dereference_raw(nh->head))
		return NOTIFY_DONE;
	down_read(&nh->rwsem);
	int ret = chain_walk(nh->head, val, v, nr_to_call, nr_calls);
	up_read(&nh->rwsem);
	return ret;
}

int blocking_notifier_call_chain(struct blocking_notifier_head *nh, unsigned long val, void *v)
{
	return __blocking_notifier_call_chain(nh, val, v, -1, nullptr);
}

// ---- Raw chains: the caller provides all the protection ----

int raw_notifier_chain_register(struct raw_notifier_head *nh, struct notifier_entry *n)
{
	return chain_insert(&nh->head, n, false);
}

int raw_notifier_chain_unregister(struct raw_notifier_head *nh, struct notifier_entry *n)
{
	return chain_unlink(&nh->head, n);
}

int __raw_notifier_call_chain(struct raw_notifier_head *nh, unsigned long val, void *v,
                              int nr_to_call, int *nr_calls)
{
	return chain_walk(nh->head, val, v, nr_to_call, nr_calls);
}

int raw_notifier_call_chain(struct raw_notifier_head *nh, unsigned long val, void *v)
{
	return __raw_notifier_call_chain(nh, val, v, -1, nullptr);
}

// ---- SRCU chains ----

void srcu_init_notifier_head(struct srcu_notifier_head *nh)
{
	mutex_init(&nh->mutex);
	BUG_ON(init_srcu_struct(&nh->srcu) < 0);
	nh->head = nullptr;
}

int srcu_notifier_chain_register(struct srcu_notifier_head *nh, struct notifier_entry *n)
{
	if (booting())
		return chain_insert(&nh->head, n, false);
	mutex_lock(&nh->mutex);
	int ret = chain_insert(&nh->head, n, false);
	mutex_unlock(&nh->mutex);
	return ret;
}

int srcu_notifier_chain_unregister(struct srcu_notifier_head *nh, struct notifier_entry *n)
{
	if (booting())
		return chain_unlink(&nh->head, n);
	mutex_lock(&nh->mutex);
	int ret = chain_unlink(&nh->head, n);
	mutex_unlock(&nh->mutex);
	synchronize_srcu(&nh->srcu);
	return ret;
}

int __srcu_notifier_call_chain(struct srcu_notifier_head *nh, unsigned long val, void *v,
                               int nr_to_call, int *nr_calls)
{
	int idx = srcu_read_lock(&nh->srcu);
	int ret = chain_walk(rcu_dereference_raw(nh->head), val, v, nr_to_call, nr_calls);
	srcu_read_unlock(&nh->srcu, idx);
	return ret;
}

int srcu_notifier_call_chain(struct srcu_notifier_head *nh, unsigned long val, void *v)
{
	return __srcu_notifier_call_chain(nh, val, v, -1, nullptr);
}

// ---- The die chain ----

// Kernel page tables are shared by every address space on this
// architecture, so a callback in a virtual area is reachable from any
// context without synchronising tables first.
int register_die_notifier(struct notifier_entry *nb)
{
	return atomic_notifier_chain_register(&die_chain, nb);
}

int unregister_die_notifier(struct notifier_entry *nb)
{
	return atomic_notifier_chain_unregister(&die_chain, nb);
}

int notify_die(int event, const char *str, struct pt_regs *regs, long err, int trap, int sig)
{
	struct die_args args = {regs, str, err, trap, sig};
	return atomic_notifier_call_chain(&die_chain, (unsigned long)event, &args);
}

}
