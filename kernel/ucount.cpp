// Per-user namespace counts: how many namespaces (and inotify objects) each
// user has created in each user namespace, charged at every level up to the
// initial namespace against that level's limits.
#include <zorva/user_namespace.h>
#include <zorva/kernel.h>
#include <zorva/slab.h>
#include <zorva/spinlock.h>
#include <zorva/bug.h>

namespace {

constexpr unsigned int kUcountsHashBits = 10;
struct hash_chain_head ucounts_hashtable[1U << kUcountsHashBits];
// Taken with interrupts off: counts are released from RCU callbacks.
DEFINE_SPINLOCK(ucounts_lock);

struct hash_chain_head *ucounts_hashentry(const struct user_namespace *ns, kuid_t uid)
{
	unsigned long key = ((unsigned long)ns + uid) * 0x61c8864680b583ebUL;
	return &ucounts_hashtable[key >> (64 - kUcountsHashBits)];
}

struct ucounts *find_ucounts(struct user_namespace *ns, kuid_t uid, struct hash_chain_head *head)
{
	struct ucounts *ucounts;
	hash_chain_for_each_entry(ucounts, head, node)
		if (ucounts->ns == ns && ucounts->uid == uid)
			return ucounts;
	return nullptr;
}

// Finds or creates the record and takes a reference; null when out of
// memory or when the reference count would overflow.
struct ucounts *get_ucounts(struct user_namespace *ns, kuid_t uid)
{
	struct hash_chain_head *head = ucounts_hashentry(ns, uid);
	unsigned long flags;

	spin_lock_irqsave(&ucounts_lock, flags);
	struct ucounts *ucounts = find_ucounts(ns, uid, head);
	if (!ucounts) {
		spin_unlock_irqrestore(&ucounts_lock, flags);
		struct ucounts *new_ucounts = (struct ucounts *)kzalloc(sizeof(struct ucounts), GFP_KERNEL);
		if (!new_ucounts)
			return nullptr;
		new_ucounts->ns = ns;
		new_ucounts->uid = uid;
		spin_lock_irqsave(&ucounts_lock, flags);
		ucounts = find_ucounts(ns, uid, head);
		if (ucounts) {
			kfree(new_ucounts);
		} else {
			hash_chain_add_head(&new_ucounts->node, head);
			ucounts = new_ucounts;
		}
	}
	if (ucounts->count == INT_MAX)
		ucounts = nullptr;
	else
		ucounts->count++;
	spin_unlock_irqrestore(&ucounts_lock, flags);
	return ucounts;
}

void put_ucounts(struct ucounts *ucounts)
{
	unsigned long flags;
	spin_lock_irqsave(&ucounts_lock, flags);
	ucounts->count--;
	if (ucounts->count) {
		spin_unlock_irqrestore(&ucounts_lock, flags);
		return;
	}
	hash_chain_del_init(&ucounts->node);
	spin_unlock_irqrestore(&ucounts_lock, flags);
	kfree(ucounts);
}

// Increments v unless it has reached u; whether it did.
bool atomic_inc_below(atomic_t *v, int u)
{
	int c = atomic_read(v);
	for (;;) {
		if (unlikely(c >= u))
			return false;
		int old = atomic_cmpxchg(v, c, c + 1);
		if (old == c)
			return true;
		c = old;
	}
}

// The initial namespace's limits; namespaces created later start at
// INT_MAX, the initial one at max_threads / 2 (set by fork's set-up).
int init_limit(const struct user_namespace *ns, enum ucount_type type) { return ns->ucount_max[type]; }

} // namespace

extern "C" {

struct ucounts *ucount_charge(struct user_namespace *ns, kuid_t uid, enum ucount_type type)
{
	struct ucounts *ucounts = get_ucounts(ns, uid);
	if (!ucounts)
		return nullptr;
	struct ucounts *iter;
	for (iter = ucounts; iter; iter = iter->ns->ucounts) {
		if (!atomic_inc_below(&iter->ucount[type], init_limit(iter->ns, type)))
			goto fail;
	}
	return ucounts;
fail:
	for (struct ucounts *bad = iter, *undo = ucounts; undo != bad; undo = undo->ns->ucounts)
		atomic_dec(&undo->ucount[type]);
	put_ucounts(ucounts);
	return nullptr;
}

void ucount_uncharge(struct ucounts *ucounts, enum ucount_type type)
{
	if (!ucounts)
		return;
	for (struct ucounts *iter = ucounts; iter; iter = iter->ns->ucounts) {
		int dec = atomic_sub_return(1, &iter->ucount[type]);
		if (dec < 0) {
			WARN_ON_ONCE(1);
			atomic_inc(&iter->ucount[type]);
		}
	}
	put_ucounts(ucounts);
}

}
