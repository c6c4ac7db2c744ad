// Credentials: a task's identity (user and group ids, capability sets,
// keyrings, security label, user namespace, supplementary groups) in an
// immutable, reference-counted record. Changes copy the current record
// (prepare_creds), change the copy, then install it (commit_creds) or
// discard it (abort_creds). Also the per-user record credentials point at,
// and the supplementary group lists.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/atomic.h>
#include <zorva/list.h>
#include <zorva/rcupdate.h>
#include <zorva/user_namespace.h>
#include <zorva/capability.h>

struct key;
struct group_info;
struct user_record;

struct task_struct;

struct cred {
	atomic_t usage;
	// Task pointers to the record (objective and subjective count 1 each).
	atomic_t subscribers;
	void *put_addr;
	u32 magic;
	// Kernel ids: real, saved, effective and file-system.
	kuid_t uid;
	kgid_t gid;
	kuid_t suid;
	kgid_t sgid;
	kuid_t euid;
	kgid_t egid;
	kuid_t fsuid;
	kgid_t fsgid;
	unsigned int securebits;
	kernel_cap_t cap_inheritable;
	kernel_cap_t cap_permitted;
	kernel_cap_t cap_effective;
	kernel_cap_t cap_bset;
	kernel_cap_t cap_ambient;
	u8 jit_keyring;
	struct key *session_keyring;
	struct key *process_keyring;
	struct key *thread_keyring;
	struct key *request_key_auth;
	void *security;
	struct user_record *user;
	struct user_namespace *user_ns;
	struct group_info *group_info;
	struct rcu_head rcu;
};

#define CRED_MAGIC 0x43736564
#define CRED_MAGIC_DEAD 0x44656144

// The thread keyring is the destination of key requests.
#define KEY_REQKEY_DEFL_THREAD_KEYRING 1

// Supplementary groups, sorted ascending.
#define NGROUPS_MAX 65536
struct group_info {
	atomic_t usage;
	int ngroups;
	kgid_t gid[];
};

// One user's accounting record (one per kernel uid in use).
struct user_record {
	atomic_t count;
	// Tasks with this real user.
	atomic_t processes;
	// Queued signals charged to the user.
	atomic_t sigpending;
	struct key *uid_keyring;
	struct key *session_keyring;
	struct hash_chain_node uidhash_node;
	kuid_t uid;
	atomic_long_t locked_vm;
};

struct task_struct;
struct inode;

__BEGIN_C
extern struct cred boot_cred;
extern struct user_record root_user_record;
extern struct group_info init_groups;

struct cred *prepare_creds(void);
struct cred *prepare_kernel_cred(struct task_struct *daemon);
int commit_creds(struct cred *new_cred);
void abort_creds(struct cred *new_cred);
const struct cred *override_creds(const struct cred *new_cred);
void revert_creds(const struct cred *old);
void __put_cred(struct cred *cred);
__noreturn void __invalid_creds(const struct cred *cred, const char *file, unsigned int line);
void __validate_process_creds(struct task_struct *task, const char *file, unsigned int line);
bool creds_are_invalid(const struct cred *cred);
int set_security_override(struct cred *new_cred, u32 secid);
int set_security_override_from_ctx(struct cred *new_cred, const char *context);
int set_create_files_as(struct cred *new_cred, struct inode *inode);
// A counted reference on the task's objective credentials.
const struct cred *task_cred_get(struct task_struct *task);
int creds_copy_for_fork(struct task_struct *task, unsigned long clone_flags);
void creds_release_task(struct task_struct *task);
struct cred *cred_new_blank(void);
struct cred *creds_prepare_for_exec(void);

// The current task's subjective and objective credentials, and the
// objective ones of a task (under RCU, no reference taken).
const struct cred *current_cred(void);
const struct cred *current_real_cred(void);
const struct cred *task_cred(struct task_struct *task);

struct group_info *groups_alloc(int gidsetsize);
void groups_free(struct group_info *group_info);
void set_groups(struct cred *new_cred, struct group_info *group_info);
int set_current_groups(struct group_info *group_info);
bool groups_contains(const struct group_info *group_info, kgid_t gid);
void groups_sort(struct group_info *group_info);
bool in_group_p(kgid_t gid);
bool in_egroup_p(kgid_t gid);
long sys_getgroups(int gidsetsize, u32 __user *grouplist);
long sys_setgroups(int gidsetsize, u32 __user *grouplist);

// User records.
struct user_record *find_user(kuid_t uid);
struct user_record *alloc_uid(kuid_t uid);
void free_uid(struct user_record *user);

void cred_cache_setup(void);
void uid_cache_setup(void);
__END_C

#define validate_creds(cred)                                                       \
	do {                                                                           \
		if (creds_are_invalid(cred))                                               \
			__invalid_creds(cred, __FILE__, __LINE__);                             \
	} while (0)
#define validate_process_creds() __validate_process_creds(current, __FILE__, __LINE__)

static inline struct cred *get_new_cred(struct cred *cred)
{
	atomic_inc(&cred->usage);
	return cred;
}
static inline const struct cred *get_cred(const struct cred *cred)
{
	atomic_inc(&((struct cred *)cred)->usage);
	return cred;
}
static inline void put_cred(const struct cred *cred)
{
	struct cred *c = (struct cred *)cred;
	if (atomic_dec_and_test(&c->usage))
		__put_cred(c);
}
static inline struct group_info *get_group_info(struct group_info *gi)
{
	atomic_inc(&gi->usage);
	return gi;
}
static inline void put_group_info(struct group_info *gi)
{
	if (atomic_dec_and_test(&gi->usage))
		groups_free(gi);
}
static inline struct user_record *get_uid(struct user_record *user)
{
	atomic_inc(&user->count);
	return user;
}
static inline struct user_namespace *current_user_ns(void) { return current_cred()->user_ns; }
static inline kuid_t current_uid(void) { return current_cred()->uid; }
static inline kgid_t current_gid(void) { return current_cred()->gid; }
static inline kuid_t current_euid(void) { return current_cred()->euid; }
static inline kgid_t current_egid(void) { return current_cred()->egid; }
static inline kuid_t current_fsuid(void) { return current_cred()->fsuid; }
