// Credential records: the boot credentials, the copy, install, override and
// release rules, the copy at fork and the release at exit, kernel-prepared
// credentials, and the debug validation that checks every record at every
// transition. A task's two pointers (objective `real_cred` and subjective
// `cred`) each count as one subscriber of the record they point at.
#include <zorva/cred.h>
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/security.h>
#include <zorva/key.h>
#include <zorva/user_namespace.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/slab.h>
#include <zorva/bug.h>
#include <zorva/init.h>
#include <zorva/errno.h>
#include <zorva/lockdep.h>
#include <zorva/binfmts.h>
#include <zorva/panic.h>
#include <asm/sysreg.h>
#include <zorva/fs_struct.h>

extern "C" {

struct group_info init_groups = {ATOMIC_INIT(2), 0};

struct cred boot_cred = {
	.usage = ATOMIC_INIT(4),
	.subscribers = ATOMIC_INIT(2),
	.put_addr = nullptr,
	.magic = CRED_MAGIC,
	.uid = GLOBAL_ROOT_UID,
	.gid = GLOBAL_ROOT_GID,
	.suid = GLOBAL_ROOT_UID,
	.sgid = GLOBAL_ROOT_GID,
	.euid = GLOBAL_ROOT_UID,
	.egid = GLOBAL_ROOT_GID,
	.fsuid = GLOBAL_ROOT_UID,
	.fsgid = GLOBAL_ROOT_GID,
	.securebits = 0,
	.cap_inheritable = CAP_EMPTY_SET,
	.cap_permitted = CAP_FULL_SET,
	.cap_effective = CAP_FULL_SET,
	.cap_bset = CAP_FULL_SET,
	.cap_ambient = CAP_EMPTY_SET,
	.jit_keyring = 0,
	.session_keyring = nullptr,
	.process_keyring = nullptr,
	.thread_keyring = nullptr,
	.request_key_auth = nullptr,
	.security = nullptr,
	.user = &root_user_record,
	.user_ns = &init_user_ns,
	.group_info = &init_groups,
	.rcu = {},
};

}

namespace {

struct kmem_cache *cred_jar;

void alter_cred_subscribers(const struct cred *cred, int n)
{
	atomic_add(n, &((struct cred *)cred)->subscribers);
}

void put_cred_rcu(struct rcu_head *rcu)
{
	struct cred *cred = container_of(rcu, struct cred, rcu);

	if (cred->magic != CRED_MAGIC_DEAD || atomic_read(&cred->usage) != 0 ||
	    atomic_read(&cred->subscribers) != 0)
		panic("CRED: put_cred_rcu() sees %p with mag %x, put %p, usage %d, subscr %d\n", cred,
		      cred->magic, cred->put_addr, atomic_read(&cred->usage), atomic_read(&cred->subscribers));

	security_cred_free(cred);
	key_put(cred->session_keyring);
	key_put(cred->process_keyring);
	key_put(cred->thread_keyring);
	key_put(cred->request_key_auth);
	if (cred->group_info)
		put_group_info(cred->group_info);
	free_uid(cred->user);
	put_user_ns(cred->user_ns);
	kmem_cache_free(cred_jar, cred);
}

// Whether, seen from the old credentials, the new permitted set gains
// nothing: a subset within one namespace; across namespaces only when the
// new one lies below the old one and belongs to the new effective uid.
bool cred_cap_issubset(const struct cred *set, const struct cred *subset)
{
	if (set->user_ns == subset->user_ns)
		return (subset->cap_permitted & ~set->cap_permitted) == 0;
	for (const struct user_namespace *ns = subset->user_ns; ns; ns = ns->parent) {
		if (ns->parent == set->user_ns && ns->owner == subset->euid)
			return true;
		if (ns->level <= set->user_ns->level)
			break;
	}
	return false;
}

bool cred_is_plausible_pointer(const void *p) { return (unsigned long)p >= 65536UL; }

void dump_invalid_creds(const struct cred *cred, const char *label, const struct task_struct *task)
{
	printk(KERN_ERR "CRED: %s credentials: %p %s%s%s\n", label, cred, cred == &boot_cred ? "[init]" : "",
	       cred == task->real_cred ? "[real]" : "", cred == task->cred ? "[eff]" : "");
	printk(KERN_ERR "CRED: ->magic=%x, put_addr=%p\n", cred->magic, cred->put_addr);
	printk(KERN_ERR "CRED: ->usage=%d, subscr=%d\n", atomic_read(&cred->usage),
	       atomic_read(&cred->subscribers));
	printk(KERN_ERR "CRED: ->*uid = { %d,%d,%d,%d }\n", (int)from_kuid_munged(&init_user_ns, cred->uid),
	       (int)from_kuid_munged(&init_user_ns, cred->euid), (int)from_kuid_munged(&init_user_ns, cred->suid),
	       (int)from_kuid_munged(&init_user_ns, cred->fsuid));
	printk(KERN_ERR "CRED: ->*gid = { %d,%d,%d,%d }\n", (int)from_kgid_munged(&init_user_ns, cred->gid),
	       (int)from_kgid_munged(&init_user_ns, cred->egid), (int)from_kgid_munged(&init_user_ns, cred->sgid),
	       (int)from_kgid_munged(&init_user_ns, cred->fsgid));
	printk(KERN_ERR "CRED: ->security is %p\n", cred->security);
	if (cred_is_plausible_pointer(cred->security) &&
	    (*(const u32 *)cred->security & 0xffffff00) != 0x6b6b6b00)
		printk(KERN_ERR "CRED: ->security {%x, %x}\n", ((const u32 *)cred->security)[0],
		       ((const u32 *)cred->security)[1]);
}

} // namespace

extern "C" {

const struct cred *current_cred(void) { return READ_ONCE(current->cred); }
const struct cred *current_real_cred(void) { return READ_ONCE(current->real_cred); }

bool creds_are_invalid(const struct cred *cred)
{
	if (cred->magic != CRED_MAGIC)
		return true;
	if (sezorva_is_enabled() && cred->security) {
		if ((unsigned long)cred->security < 65536UL)
			return true;
		if ((*(const u32 *)cred->security & 0xffffff00) == 0x6b6b6b00)
			return true;
	}
	return false;
}

__noreturn void __invalid_creds(const struct cred *cred, const char *file, unsigned int line)
{
	printk(KERN_ERR "CRED: Invalid credentials\n");
	printk(KERN_ERR "CRED: At %s:%u\n", file, line);
	dump_invalid_creds(cred, "Specified", current);
	BUG();
}

void __validate_process_creds(struct task_struct *task, const char *file, unsigned int line)
{
	const struct cred *real = task->real_cred;
	const struct cred *eff = task->cred;

	if (eff == real) {
		if (atomic_read(&eff->subscribers) < 2 || creds_are_invalid(eff))
			goto invalid;
	} else {
		if (atomic_read(&real->subscribers) < 1 || creds_are_invalid(real) ||
		    atomic_read(&eff->subscribers) < 1 || creds_are_invalid(eff))
			goto invalid;
	}
	return;

invalid:
	printk(KERN_ERR "CRED: Invalid process credentials\n");
	printk(KERN_ERR "CRED: At %s:%u\n", file, line);
	dump_invalid_creds(real, "Real", task);
	if (eff != real)
		dump_invalid_creds(eff, "Effective", task);
	else
		printk(KERN_ERR "CRED: Effective creds == Real creds\n");
	BUG();
}

void __put_cred(struct cred *cred)
{
	BUG_ON(atomic_read(&cred->usage) != 0);
	BUG_ON(atomic_read(&cred->subscribers) != 0);
	BUG_ON(cred == current->cred);
	BUG_ON(cred == current->real_cred);
	cred->magic = CRED_MAGIC_DEAD;
	cred->put_addr = __builtin_return_address(0);
	call_rcu(&cred->rcu, put_cred_rcu);
}

struct cred *prepare_creds(void)
{
	struct task_struct *task = current;

	validate_process_creds();
	struct cred *new_cred = (struct cred *)kmem_cache_alloc(cred_jar, GFP_KERNEL);
	if (!new_cred)
		return nullptr;

	const struct cred *old = task->cred;
	*new_cred = *old;
	atomic_set(&new_cred->usage, 1);
	atomic_set(&new_cred->subscribers, 0);
	get_group_info(new_cred->group_info);
	get_uid(new_cred->user);
	get_user_ns(new_cred->user_ns);
	key_get(new_cred->session_keyring);
	key_get(new_cred->process_keyring);
	key_get(new_cred->thread_keyring);
	key_get(new_cred->request_key_auth);
	new_cred->security = nullptr;
	if (security_prepare_creds(new_cred, old, GFP_KERNEL) < 0) {
		abort_creds(new_cred);
		return nullptr;
	}
	validate_creds(new_cred);
	return new_cred;
}

struct cred *creds_prepare_for_exec(void)
{
	struct cred *new_cred = prepare_creds();
	if (!new_cred)
		return nullptr;
	key_put(new_cred->thread_keyring);
	new_cred->thread_keyring = nullptr;
	key_put(new_cred->process_keyring);
	new_cred->process_keyring = nullptr;
	return new_cred;
}

int commit_creds(struct cred *new_cred)
{
	struct task_struct *task = current;
	const struct cred *old = task->real_cred;

	BUG_ON(task->cred != old);
	BUG_ON(atomic_read(&old->subscribers) < 2);
	validate_creds(old);
	validate_creds(new_cred);
	BUG_ON(atomic_read(&new_cred->usage) < 1);

	get_cred(new_cred);

	if (old->euid != new_cred->euid || old->egid != new_cred->egid || old->fsuid != new_cred->fsuid ||
	    old->fsgid != new_cred->fsgid || !cred_cap_issubset(old, new_cred)) {
		if (task->mm)
			mm_dump_mode_set(task->mm, suid_dumpable);
		task->death_signal = 0;
		smp_wmb();
	}

	if (old->fsuid != new_cred->fsuid)
		key_fsuid_changed(task);
	if (old->fsgid != new_cred->fsgid)
		key_fsgid_changed(task);

	alter_cred_subscribers(new_cred, 2);
	if (new_cred->user != old->user)
		atomic_inc(&new_cred->user->processes);
	rcu_assign_pointer(task->real_cred, (const struct cred *)new_cred);
	rcu_assign_pointer(task->cred, (const struct cred *)new_cred);
	if (new_cred->user != old->user)
		atomic_dec(&old->user->processes);
	alter_cred_subscribers(old, -2);

	put_cred(old);
	put_cred(old);
	return 0;
}

void abort_creds(struct cred *new_cred)
{
	BUG_ON(atomic_read(&new_cred->subscribers) != 0);
	BUG_ON(atomic_read(&new_cred->usage) < 1);
	put_cred(new_cred);
}

const struct cred *override_creds(const struct cred *new_cred)
{
	const struct cred *old = current->cred;

	validate_creds(old);
	validate_creds(new_cred);
	get_cred(new_cred);
	alter_cred_subscribers(new_cred, 1);
	rcu_assign_pointer(current->cred, new_cred);
	alter_cred_subscribers(old, -1);
	return old;
}

void revert_creds(const struct cred *old)
{
	const struct cred *override = current->cred;

	validate_creds(old);
	validate_creds(override);
	alter_cred_subscribers(old, 1);
	rcu_assign_pointer(current->cred, old);
	alter_cred_subscribers(override, -1);
	put_cred(override);
}

const struct cred *task_cred_get(struct task_struct *task)
{
	const struct cred *cred;

	rcu_read_lock();
	for (;;) {
		cred = READ_ONCE(task->real_cred);
		BUG_ON(!cred);
		// A record whose count already reached 0 is being freed.
		int usage = atomic_read(&cred->usage);
		if (usage && atomic_cmpxchg(&((struct cred *)cred)->usage, usage, usage + 1) == usage)
			break;
	}
	rcu_read_unlock();
	return cred;
}

int creds_copy_for_fork(struct task_struct *task, unsigned long clone_flags)
{
	int ret;

	if ((clone_flags & CF_THREAD) && !task->cred->thread_keyring) {
		task->real_cred = get_cred(task->cred);
		get_cred(task->cred);
		alter_cred_subscribers(task->cred, 2);
		atomic_inc(&task->cred->user->processes);
		return 0;
	}

	struct cred *new_cred = prepare_creds();
	if (!new_cred)
		return -ENOMEM;

	if (clone_flags & CF_NEWUSER) {
		ret = userns_create(new_cred);
		if (ret < 0)
			goto error_put;
	}
	if (new_cred->thread_keyring) {
		key_put(new_cred->thread_keyring);
		new_cred->thread_keyring = nullptr;
		if (clone_flags & CF_THREAD) {
			ret = key_thread_keyring_install(new_cred);
			if (ret < 0)
				goto error_put;
		}
	}
	if (!(clone_flags & CF_THREAD)) {
		key_put(new_cred->process_keyring);
		new_cred->process_keyring = nullptr;
	}

	atomic_inc(&new_cred->user->processes);
	task->cred = task->real_cred = get_cred(new_cred);
	alter_cred_subscribers(new_cred, 2);
	validate_creds(new_cred);
	return 0;

error_put:
	put_cred(new_cred);
	return ret;
}

void creds_release_task(struct task_struct *task)
{
	const struct cred *cred = task->real_cred;
	task->real_cred = nullptr;
	validate_creds(cred);
	alter_cred_subscribers(cred, -1);
	put_cred(cred);

	cred = task->cred;
	task->cred = nullptr;
	validate_creds(cred);
	alter_cred_subscribers(cred, -1);
	put_cred(cred);
}

struct cred *prepare_kernel_cred(struct task_struct *daemon)
{
	struct cred *new_cred = (struct cred *)kmem_cache_alloc(cred_jar, GFP_KERNEL);
	if (!new_cred)
		return nullptr;

	const struct cred *old = daemon ? task_cred_get(daemon) : get_cred(&boot_cred);
	validate_creds(old);

	*new_cred = *old;
	atomic_set(&new_cred->usage, 1);
	atomic_set(&new_cred->subscribers, 0);
	get_uid(new_cred->user);
	get_user_ns(new_cred->user_ns);
	get_group_info(new_cred->group_info);
	new_cred->session_keyring = nullptr;
	new_cred->process_keyring = nullptr;
	new_cred->thread_keyring = nullptr;
	new_cred->request_key_auth = nullptr;
	new_cred->jit_keyring = KEY_REQKEY_DEFL_THREAD_KEYRING;
	new_cred->security = nullptr;
	if (security_prepare_creds(new_cred, old, GFP_KERNEL) < 0) {
		put_cred(new_cred);
		put_cred(old);
		return nullptr;
	}
	put_cred(old);
	validate_creds(new_cred);
	return new_cred;
}

struct cred *cred_new_blank(void)
{
	struct cred *new_cred = (struct cred *)kmem_cache_alloc(cred_jar, GFP_KERNEL | __GFP_ZERO);
	if (!new_cred)
		return nullptr;
	atomic_set(&new_cred->usage, 1);
	new_cred->magic = CRED_MAGIC;
	if (security_cred_alloc_blank(new_cred, GFP_KERNEL) < 0) {
		abort_creds(new_cred);
		return nullptr;
	}
	return new_cred;
}

int set_security_override(struct cred *new_cred, u32 secid)
{
	return security_kernel_act_as(new_cred, secid);
}

int set_security_override_from_ctx(struct cred *new_cred, const char *context)
{
	u32 secid;
	int ret = security_secctx_to_secid(context, (u32)__builtin_strlen(context), &secid);
	if (ret < 0)
		return ret;
	return set_security_override(new_cred, secid);
}

int set_create_files_as(struct cred *new_cred, struct inode *inode)
{
	kuid_t uid;
	kgid_t gid;
	inode_owner_get(inode, &uid, &gid);
	if (!uid_valid(uid) || !gid_valid(gid))
		return -EINVAL;
	new_cred->fsuid = uid;
	new_cred->fsgid = gid;
	return security_kernel_create_files_as(new_cred, inode);
}

void __init cred_cache_setup(void)
{
	cred_jar = kmem_cache_create("cred_jar", sizeof(struct cred), 0, SLAB_HWCACHE_ALIGN | SLAB_PANIC,
	                             nullptr);
	uid_cache_setup();
}

}

extern "C" const struct cred *task_cred(struct task_struct *task)
{
	return READ_ONCE(task->real_cred);
}
