// The security hooks the task core calls. Until the hook framework with
// its module list exists, the capability hooks go straight to the
// capability module (always the first module registered, so its answer is
// the framework's when no other module refuses); the hooks that only other
// modules implement are placeholders that refuse nothing, as the framework
// does when no module is registered for them.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/security.h>
#include <zorva/errno.h>

extern "C" {

void security_boot_setup(void)
{
	TALVEK_PENDING();
}

int security_capable(const struct cred *cred, struct user_namespace *ns, int cap)
{
	return cap_capable(cred, ns, cap, 1);
}

int security_task_setscheduler(struct task_struct *task) { return cap_task_setscheduler(task); }

// Only other modules look at reading a task's policy: nothing refuses.
int security_task_getscheduler(struct task_struct *task)
{
	TALVEK_PENDING();
	return 0;
}

int security_capable_noaudit(const struct cred *cred, struct user_namespace *ns, int cap)
{
	return cap_capable(cred, ns, cap, 0);
}

int security_capget(struct task_struct *target, kernel_cap_t *effective, kernel_cap_t *inheritable,
                    kernel_cap_t *permitted)
{
	return cap_capget(target, effective, inheritable, permitted);
}

int security_capset(struct cred *new_cred, const struct cred *old, const kernel_cap_t *effective,
                    const kernel_cap_t *inheritable, const kernel_cap_t *permitted)
{
	return cap_capset(new_cred, old, effective, inheritable, permitted);
}

int security_task_fix_setuid(struct cred *new_cred, const struct cred *old, int kind)
{
	return cap_task_fix_setuid(new_cred, old, kind);
}

int security_task_setnice(struct task_struct *task, int nice) { return cap_task_setnice(task, nice); }

int security_task_alloc(struct task_struct *task, unsigned long clone_flags)
{
	TALVEK_PENDING();
	return 0;
}

void security_task_free(struct task_struct *task)
{
	TALVEK_PENDING();
}

int security_cred_alloc_blank(struct cred *cred, gfp_t gfp)
{
	TALVEK_PENDING();
	return 0;
}

void security_cred_free(struct cred *cred)
{
	TALVEK_PENDING();
}

int security_prepare_creds(struct cred *new_cred, const struct cred *old, gfp_t gfp)
{
	TALVEK_PENDING();
	return 0;
}

// Without a module that labels credentials there is no security id to act
// as or to convert to.
int security_kernel_act_as(struct cred *new_cred, u32 secid)
{
	TALVEK_PENDING();
	return 0;
}

int security_kernel_create_files_as(struct cred *new_cred, struct inode *inode)
{
	TALVEK_PENDING();
	return 0;
}

int security_secctx_to_secid(const char *secdata, u32 seclen, u32 *secid)
{
	TALVEK_PENDING();
	return -EOPNOTSUPP;
}

int security_task_setpgid(struct task_struct *task, int pgid)
{
	TALVEK_PENDING();
	return 0;
}

int security_task_getpgid(struct task_struct *task)
{
	TALVEK_PENDING();
	return 0;
}

int security_task_getsid(struct task_struct *task)
{
	TALVEK_PENDING();
	return 0;
}

int security_task_prlimit(const struct cred *cred, const struct cred *tcred, unsigned int flags)
{
	TALVEK_PENDING();
	return 0;
}

int security_task_setrlimit(struct task_struct *task, unsigned int resource, struct rlimit *new_rlim)
{
	TALVEK_PENDING();
	return 0;
}

// No module handles any option until the capability module's prctl
// options are built.
int security_task_prctl(int option, unsigned long arg2, unsigned long arg3, unsigned long arg4,
                        unsigned long arg5)
{
	TALVEK_PENDING();
	return -ENOSYS;
}

bool sezorva_is_enabled(void)
{
	TALVEK_PENDING_QUIET();
	return false;
}

}

// Only the capability module answers: the clock takes CAP_SYS_TIME.
extern "C" int security_time_set(const struct timespec64 *ts, const struct kernel_timezone *tz)
{
	return cap_settime(ts, tz);
}
