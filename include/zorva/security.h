// The security-module framework: the hooks that check access. The
// capability module answers the capability hooks (security/commoncap.cpp).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/capability.h>

struct cred;
struct task_struct;
struct user_namespace;
struct inode;
struct rlimit;

// Kinds of uid change told to security_task_fix_setuid.
#define LSM_SETID_ID 1
#define LSM_SETID_RE 2
#define LSM_SETID_RES 4
#define LSM_SETID_FS 8

// prlimit access flags.
#define LSM_PRLIMIT_READ 1
#define LSM_PRLIMIT_WRITE 2

// Securebits.
#define SECURE_NOROOT 0
#define SECURE_NO_SETUID_FIXUP 2
#define SECURE_KEEP_CAPS 4
#define SECURE_NO_CAP_AMBIENT_RAISE 6
#define issecure_mask(bit) (1U << (bit))

struct task_struct;
struct timespec64;
struct kernel_timezone;

__BEGIN_C
// Setting the time or the time zone (either may be null): 0 or the first
// refusal of the registered modules.
int security_time_set(const struct timespec64 *ts, const struct kernel_timezone *tz);
void security_boot_setup(void);

int security_capable(const struct cred *cred, struct user_namespace *ns, int cap);
int security_capable_noaudit(const struct cred *cred, struct user_namespace *ns, int cap);
int security_capget(struct task_struct *target, kernel_cap_t *effective, kernel_cap_t *inheritable,
                    kernel_cap_t *permitted);
int security_capset(struct cred *new_cred, const struct cred *old, const kernel_cap_t *effective,
                    const kernel_cap_t *inheritable, const kernel_cap_t *permitted);
int security_task_fix_setuid(struct cred *new_cred, const struct cred *old, int kind);
int security_task_setnice(struct task_struct *task, int nice);
int security_task_alloc(struct task_struct *task, unsigned long clone_flags);
void security_task_free(struct task_struct *task);
int security_cred_alloc_blank(struct cred *cred, gfp_t gfp);
void security_cred_free(struct cred *cred);
int security_prepare_creds(struct cred *new_cred, const struct cred *old, gfp_t gfp);
int security_kernel_act_as(struct cred *new_cred, u32 secid);
int security_kernel_create_files_as(struct cred *new_cred, struct inode *inode);
int security_secctx_to_secid(const char *secdata, u32 seclen, u32 *secid);
int security_task_setpgid(struct task_struct *task, int pgid);
int security_task_getpgid(struct task_struct *task);
int security_task_getsid(struct task_struct *task);
int security_task_prlimit(const struct cred *cred, const struct cred *tcred, unsigned int flags);
int security_task_setrlimit(struct task_struct *task, unsigned int resource, struct rlimit *new_rlim);
int security_task_prctl(int option, unsigned long arg2, unsigned long arg3, unsigned long arg4,
                        unsigned long arg5);
// Whether the mandatory access control module is active.
bool sezorva_is_enabled(void);

// The capability module's hooks.
int cap_capable(const struct cred *cred, struct user_namespace *ns, int cap, int audit);
int cap_capget(struct task_struct *target, kernel_cap_t *effective, kernel_cap_t *inheritable,
               kernel_cap_t *permitted);
int cap_capset(struct cred *new_cred, const struct cred *old, const kernel_cap_t *effective,
               const kernel_cap_t *inheritable, const kernel_cap_t *permitted);
int cap_task_fix_setuid(struct cred *new_cred, const struct cred *old, int kind);
int cap_task_setnice(struct task_struct *task, int nice);
int cap_task_setscheduler(struct task_struct *task);
int cap_settime(const struct timespec64 *ts, const struct kernel_timezone *tz);
// A module may refuse changing or reading a task's scheduling policy,
// priority or CPUs: 0, or its error.
int security_task_setscheduler(struct task_struct *task);
int security_task_getscheduler(struct task_struct *task);
__END_C
