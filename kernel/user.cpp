// Per-user accounting records: one per kernel uid in use, found in a
// 128-bucket hash. The root record is linked in at boot and never freed;
// the last release of any other unhashes and frees it.
#include <zorva/cred.h>
#include <zorva/key.h>
#include <zorva/kernel.h>
#include <zorva/slab.h>
#include <zorva/spinlock.h>
#include <zorva/init.h>

extern "C" {
struct user_record root_user_record = {
	.count = ATOMIC_INIT(2),
	.processes = ATOMIC_INIT(1),
	.sigpending = ATOMIC_INIT(0),
	.uid_keyring = nullptr,
	.session_keyring = nullptr,
	.uidhash_node = {},
	.uid = GLOBAL_ROOT_UID,
	.locked_vm = {0},
};
}

namespace {

constexpr unsigned int kUidHashSize = 128;
struct hash_chain_head uidhash_table[kUidHashSize];
// Taken with interrupts off: records are released from RCU callbacks.
DEFINE_SPINLOCK(uidhash_lock);
struct kmem_cache *uid_cachep;

struct hash_chain_head *uidhashentry(kuid_t uid) { return &uidhash_table[(uid + (uid >> 7)) % kUidHashSize]; }

struct user_record *uid_hash_find(kuid_t uid, struct hash_chain_head *head)
{
	struct user_record *user;
	hash_chain_for_each_entry(user, head, uidhash_node) {
		if (user->uid == uid) {
			get_uid(user);
			return user;
		}
	}
	return nullptr;
}

} // namespace

extern "C" {

struct user_record *find_user(kuid_t uid)
{
	unsigned long flags;
	spin_lock_irqsave(&uidhash_lock, flags);
	struct user_record *user = uid_hash_find(uid, uidhashentry(uid));
	spin_unlock_irqrestore(&uidhash_lock, flags);
	return user;
}

void free_uid(struct user_record *user)
{
	unsigned long flags;

	if (!user)
		return;
	spin_lock_irqsave(&uidhash_lock, flags);
	if (!atomic_dec_and_test(&user->count)) {
		spin_unlock_irqrestore(&uidhash_lock, flags);
		return;
	}
	hash_chain_del_init(&user->uidhash_node);
	spin_unlock_irqrestore(&uidhash_lock, flags);
	key_put(user->uid_keyring);
	key_put(user->session_keyring);
	kmem_cache_free(uid_cachep, user);
}

struct user_record *alloc_uid(kuid_t uid)
{
	struct hash_chain_head *head = uidhashentry(uid);
	unsigned long flags;

	spin_lock_irqsave(&uidhash_lock, flags);
	struct user_record *up = uid_hash_find(uid, head);
	spin_unlock_irqrestore(&uidhash_lock, flags);
	if (up)
		return up;

	struct user_record *new_user = (struct user_record *)kmem_cache_alloc(uid_cachep, GFP_KERNEL | __GFP_ZERO);
	if (!new_user)
		return nullptr;
	new_user->uid = uid;
	atomic_set(&new_user->count, 1);

	// Another task may have inserted the same uid meanwhile.
	spin_lock_irqsave(&uidhash_lock, flags);
	up = uid_hash_find(uid, head);
	if (up) {
		spin_unlock_irqrestore(&uidhash_lock, flags);
		kmem_cache_free(uid_cachep, new_user);
		return up;
	}
	hash_chain_add_head(&new_user->uidhash_node, head);
	spin_unlock_irqrestore(&uidhash_lock, flags);
	return new_user;
}

void __init uid_cache_setup(void)
{
	uid_cachep = kmem_cache_create("uid_cache", sizeof(struct user_record), 0,
	                               SLAB_HWCACHE_ALIGN | SLAB_PANIC, nullptr);
	for (auto &head : uidhash_table)
		INIT_HASH_CHAIN_HEAD(&head);
	unsigned long flags;
	spin_lock_irqsave(&uidhash_lock, flags);
	hash_chain_add_head(&root_user_record.uidhash_node, uidhashentry(GLOBAL_ROOT_UID));
	spin_unlock_irqrestore(&uidhash_lock, flags);
}

}
