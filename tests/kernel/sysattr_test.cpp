// The process attribute system calls from EL0, through the system-call
// table: ids, names with the host-name permission check, limits, priority,
// groups, times, the current CPU and capget. Each case runs its program in
// a kernel thread of its own, so the ids it sees are a real task's and the
// credentials it changes are that thread's.
#include "ktest.h"
#include <zorva/personality.h>
#include <asm/cpufeature.h>
#include "el0_syscall.h"
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/cred.h>
#include <zorva/capability.h>
#include <zorva/pid.h>
#include <zorva/resource.h>
#include <zorva/utsname.h>
#include <zorva/unistd.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/signal.h>
#include <zorva/jiffies.h>
#include <zorva/smp.h>

namespace {

// Runs body(t) in a thread with the user pages mapped.
int el0_thread(void *arg)
{
	auto *call = static_cast<void (**)(struct ktest *)>(arg);
	struct ktest *t = *reinterpret_cast<struct ktest **>(call + 1);
	if (!el0_begin()) {
		ktest_fail(t, __FILE__, __LINE__, "user pages not mapped");
		return 0;
	}
	(*call)(t);
	el0_end();
	return 0;
}

void run_el0(struct ktest *t, void (*body)(struct ktest *))
{
	void *call[2] = {(void *)body, t};
	KT_EXPECT_EQ(t, ktest_run_in_thread(el0_thread, call), 0);
}

// Drops one capability from the calling thread's credentials.
void drop_capability(int cap)
{
	struct cred *cred = prepare_creds();
	cred->cap_effective &= ~CAP_TO_MASK(cap);
	commit_creds(cred);
}

void ids_body(struct ktest *t)
{
	KT_EXPECT_EQ(t, el0_syscall(__NR_getpid), current->tgid);
	KT_EXPECT_EQ(t, el0_syscall(__NR_gettid), current->pid);
	KT_EXPECT(t, current->pid > 0);
	// The runner (the boot task, 0) is the parent.
	KT_EXPECT_EQ(t, el0_syscall(__NR_getppid), 0);
	static const unsigned int id_calls[] = {__NR_getuid, __NR_geteuid, __NR_getgid, __NR_getegid};
	for (unsigned int nr : id_calls)
		KT_EXPECT_EQ(t, el0_syscall(nr), 0);

	// An unprivileged process whose saved uid is 0 may go back to 0 in
	// its effective uid; the real uid stays.
	KT_EXPECT_EQ(t, el0_syscall(__NR_setresuid, 1000, 1000, 0), 0);
	KT_EXPECT_EQ(t, el0_syscall(__NR_geteuid), 1000);
	KT_EXPECT_EQ(t, el0_syscall(__NR_setuid, 0), 0);
	KT_EXPECT_EQ(t, el0_syscall(__NR_geteuid), 0);
	KT_EXPECT_EQ(t, el0_syscall(__NR_getuid), 1000);
	u64 ids = el0_put(0, "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12);
	KT_EXPECT_EQ(t, el0_syscall(__NR_getresuid, ids, ids + 4, ids + 8), 0);
	u32 got[3];
	el0_get(0, got, sizeof(got));
	KT_EXPECT_EQ(t, got[0], 1000u);
	KT_EXPECT_EQ(t, got[1], 0u);
	KT_EXPECT_EQ(t, got[2], 0u);
	// Without the set-uid capability a foreign uid is refused; an
	// unmapped one is invalid.
	KT_EXPECT_EQ(t, el0_syscall(__NR_setresuid, 1000, 1000, 1000), 0);
	KT_EXPECT_EQ(t, el0_syscall(__NR_setuid, 0), -EPERM);
	KT_EXPECT_EQ(t, el0_syscall(__NR_setreuid, (u32)-1, 77), -EPERM);
	KT_EXPECT_EQ(t, el0_syscall(__NR_getresuid, 0x10, ids, ids), -EFAULT);
	// setfsuid always answers with the previous file-system uid.
	KT_EXPECT_EQ(t, el0_syscall(__NR_setfsuid, 55), 1000);
	KT_EXPECT_EQ(t, el0_syscall(__NR_setfsuid, 55), 1000);
}

void ids_and_setuid(struct ktest *t) { run_el0(t, ids_body); }

void uname_body(struct ktest *t)
{
	struct new_utsname name;
	u64 buf = EL0_SCRATCH_VA;
	KT_EXPECT_EQ(t, el0_syscall(__NR_uname, buf), 0);
	el0_get(0, &name, sizeof(name));
	KT_EXPECT_STREQ(t, name.sysname, "Zorva");
	KT_EXPECT_STREQ(t, name.machine, "aarch64");
	KT_EXPECT_STREQ(t, name.release, init_uts_ns.name.release);
	KT_EXPECT_EQ(t, el0_syscall(__NR_uname, 0x10), -EFAULT);

	// The 2.6-style release.
	current->personality |= UNAME26;
	KT_EXPECT_EQ(t, el0_syscall(__NR_uname, buf), 0);
	el0_get(0, &name, sizeof(name));
	KT_EXPECT_STREQ(t, name.release, "2.6.74-115.26.1.qd4x.51.aarch64.debug");
	current->personality &= ~UNAME26;

	char old_host[sizeof(name.nodename)];
	strlcpy(old_host, init_uts_ns.name.nodename, sizeof(old_host));
	u64 host = el0_put(0x400, "ktest-host", 10);
	KT_EXPECT_EQ(t, el0_syscall(__NR_sethostname, host, 10), 0);
	KT_EXPECT_STREQ(t, init_uts_ns.name.nodename, "ktest-host");
	KT_EXPECT_EQ(t, el0_syscall(__NR_sethostname, host, 65), -EINVAL);
	KT_EXPECT_EQ(t, el0_syscall(__NR_setdomainname, host, 5), 0);
	KT_EXPECT_STREQ(t, init_uts_ns.name.domainname, "ktest");
	// The permission check: administrator capability over the namespace.
	drop_capability(CAP_SYS_ADMIN);
	KT_EXPECT_EQ(t, el0_syscall(__NR_sethostname, host, 5), -EPERM);
	KT_EXPECT_STREQ(t, init_uts_ns.name.nodename, "ktest-host");
	strlcpy(init_uts_ns.name.nodename, old_host, sizeof(old_host));
	strlcpy(init_uts_ns.name.domainname, "(none)", sizeof(init_uts_ns.name.domainname));
}

void uname_and_host_names(struct ktest *t) { run_el0(t, uname_body); }

void limits_body(struct ktest *t)
{
	struct rlimit lim;
	u64 buf = EL0_SCRATCH_VA;
	KT_EXPECT_EQ(t, el0_syscall(__NR_getrlimit, RLIMIT_STACK_SIZE, buf), 0);
	el0_get(0, &lim, sizeof(lim));
	KT_EXPECT_EQ(t, lim.rlim_cur, 8u << 20);
	KT_EXPECT_EQ(t, lim.rlim_max, RLIM_INFINITY);
	KT_EXPECT_EQ(t, el0_syscall(__NR_getrlimit, RLIM_NLIMITS, buf), -EINVAL);

	static const struct {
		unsigned int resource;
		struct rlimit value;
		long result;
		const char *what;
	} cases[] = {
		{RLIMIT_CORE, {10, 5}, -EINVAL, "soft above hard"},
		{RLIMIT_CORE, {100, 200}, 0, "lowering the hard limit"},
		{RLIMIT_OPEN_FILES, {10, 1U << 30}, -EPERM, "above the descriptor ceiling"},
		{RLIMIT_CPU_TIME, {0, RLIM_INFINITY}, 0, "CPU time 0"},
	};
	for (const auto &c : cases) {
		u64 in = el0_put(0x100, &c.value, sizeof(c.value));
		long ret = el0_syscall(__NR_setrlimit, c.resource, in);
		if (ret != c.result)
			ktest_fail(t, __FILE__, __LINE__, "%s: %ld", c.what, ret);
	}
	// A CPU-time soft limit of 0 is stored as 1.
	KT_EXPECT_EQ(t, current->signal->rlimits[RLIMIT_CPU_TIME].rlim_cur, 1u);
	KT_EXPECT_EQ(t, current->signal->rlimits[RLIMIT_CORE].rlim_max, 200u);

	// Raising a hard limit needs resource override.
	drop_capability(CAP_SYS_RESOURCE);
	struct rlimit raise = {100, 300};
	u64 in = el0_put(0x100, &raise, sizeof(raise));
	KT_EXPECT_EQ(t, el0_syscall(__NR_setrlimit, RLIMIT_CORE, in), -EPERM);

	// prlimit: the old pair comes back, a missing process is refused.
	KT_EXPECT_EQ(t, el0_syscall(__NR_prlimit64, 0, RLIMIT_CORE, 0, buf), 0);
	el0_get(0, &lim, sizeof(lim));
	KT_EXPECT_EQ(t, lim.rlim_cur, 100u);
	KT_EXPECT_EQ(t, lim.rlim_max, 200u);
	KT_EXPECT_EQ(t, el0_syscall(__NR_prlimit64, 4000000, RLIMIT_CORE, 0, buf), -ESRCH);
	KT_EXPECT_EQ(t, el0_syscall(__NR_prlimit64, 0, RLIMIT_CORE, 0x10, 0), -EFAULT);
}

void resource_limits(struct ktest *t) { run_el0(t, limits_body); }

// (The nice value itself changes once the scheduler's set_user_nice is
// built; here the selection and the permission rules.)
void priority_body(struct ktest *t)
{
	// getpriority reports 20 - nice.
	KT_EXPECT_EQ(t, el0_syscall(__NR_getpriority, PRIO_PROCESS, 0), 20 - task_nice(current));
	KT_EXPECT_EQ(t, el0_syscall(__NR_getpriority, PRIO_PROCESS, current->pid), 20 - task_nice(current));
	KT_EXPECT_EQ(t, el0_syscall(__NR_setpriority, PRIO_PROCESS, 0, 5), 0);
	KT_EXPECT_EQ(t, el0_syscall(__NR_setpriority, PRIO_USER, 0, 5), 0);
	KT_EXPECT_EQ(t, el0_syscall(__NR_getpriority, 3, 0), -EINVAL);
	KT_EXPECT_EQ(t, el0_syscall(__NR_getpriority, PRIO_PROCESS, 4000000), -ESRCH);
	KT_EXPECT_EQ(t, el0_syscall(__NR_setpriority, PRIO_USER, 4321, 0), -ESRCH);
	// Raising the priority past RLIMIT_NICE needs nice capability.
	drop_capability(CAP_SYS_NICE);
	KT_EXPECT_EQ(t, el0_syscall(__NR_setpriority, PRIO_PROCESS, 0, -5), -EACCES);
	// Another user's task needs it too.
	struct cred *cred = prepare_creds();
	cred->euid = 1234;
	commit_creds(cred);
	KT_EXPECT_EQ(t, el0_syscall(__NR_setpriority, PRIO_PROCESS, 1, 10), -EPERM);
}

void priority(struct ktest *t) { run_el0(t, priority_body); }

void groups_body(struct ktest *t)
{
	u32 gids[3] = {30, 10, 20};
	u64 in = el0_put(0, gids, sizeof(gids));
	KT_EXPECT_EQ(t, el0_syscall(__NR_setgroups, 3, in), 0);
	KT_EXPECT_EQ(t, el0_syscall(__NR_getgroups, 0, 0), 3);
	u64 out = EL0_SCRATCH_VA + 0x100;
	KT_EXPECT_EQ(t, el0_syscall(__NR_getgroups, 2, out), -EINVAL);
	KT_EXPECT_EQ(t, el0_syscall(__NR_getgroups, 3, out), 3);
	u32 got[3];
	el0_get(0x100, got, sizeof(got));
	KT_EXPECT_EQ(t, got[0], 10u);
	KT_EXPECT_EQ(t, got[1], 20u);
	KT_EXPECT_EQ(t, got[2], 30u);
	KT_EXPECT_EQ(t, el0_syscall(__NR_setgroups, 65537, in), -EINVAL);
	KT_EXPECT_EQ(t, el0_syscall(__NR_getgroups, -1, out), -EINVAL);
	KT_EXPECT_EQ(t, el0_syscall(__NR_setgroups, 0, 0), 0);
	KT_EXPECT_EQ(t, el0_syscall(__NR_getgroups, 0, 0), 0);
	drop_capability(CAP_SETGID);
	KT_EXPECT_EQ(t, el0_syscall(__NR_setgroups, 1, in), -EPERM);
}

void supplementary_groups(struct ktest *t) { run_el0(t, groups_body); }

void misc_body(struct ktest *t)
{
	// times returns the tick count and fills the record.
	u64 buf = EL0_SCRATCH_VA;
	// (A tick may come during the call: the count lies between the two
	// reads around it.)
	long before = (long)jiffies;
	long ticks = el0_syscall(__NR_times, buf);
	long after = (long)jiffies;
	KT_EXPECT(t, ticks >= before && ticks <= after);
	KT_EXPECT_EQ(t, el0_syscall(__NR_times, 0x10), -EFAULT);

	u32 cpu_node[2] = {7, 7};
	el0_put(0, cpu_node, sizeof(cpu_node));
	KT_EXPECT_EQ(t, el0_syscall(__NR_getcpu, buf, buf + 4, 0), 0);
	el0_get(0, cpu_node, sizeof(cpu_node));
	KT_EXPECT_EQ(t, cpu_node[0], smp_processor_id());
	KT_EXPECT_EQ(t, cpu_node[1], 0u);

	// personality: 0xffffffff only reads.
	KT_EXPECT_EQ(t, el0_syscall(__NR_personality, 0xffffffff), 0);
	KT_EXPECT_EQ(t, el0_syscall(__NR_personality, UNAME26), 0);
	KT_EXPECT_EQ(t, el0_syscall(__NR_personality, 0), UNAME26);
	// The 32-bit personality only where EL0 runs AArch32 code.
	bool aarch32 = cpus_have_cap(ARM64_HAS_EL0_AARCH32);
	KT_EXPECT_EQ(t, el0_syscall(__NR_personality, PER_LINUX32 | UNAME26), aarch32 ? 0 : -EINVAL);
	KT_EXPECT_EQ(t, el0_syscall(__NR_personality, 0), aarch32 ? PER_LINUX32 | UNAME26 : 0);

	// capget: an unknown version without data is a probe for the preferred
	// one (answered 0); with data it is an error. Both rewrite the header.
	struct cap_user_header hdr = {0x12345678, 0};
	u64 h = el0_put(0, &hdr, sizeof(hdr));
	KT_EXPECT_EQ(t, el0_syscall(__NR_capget, h, 0), 0);
	el0_get(0, &hdr, sizeof(hdr));
	KT_EXPECT_EQ(t, hdr.version, (u32)ZORVA_CAPABILITY_VERSION_3);
	hdr.version = 1;
	el0_put(0, &hdr, sizeof(hdr));
	KT_EXPECT_EQ(t, el0_syscall(__NR_capget, h, h + 0x100), -EINVAL);
	// Version 3 reads two records of the caller's sets.
	hdr = {ZORVA_CAPABILITY_VERSION_3, 0};
	el0_put(0, &hdr, sizeof(hdr));
	KT_EXPECT_EQ(t, el0_syscall(__NR_capget, h, h + 0x100), 0);
	struct cap_user_data data[2];
	el0_get(0x100, data, sizeof(data));
	KT_EXPECT_EQ(t, data[0].effective, 0xffffffffu);
	KT_EXPECT_EQ(t, data[1].effective, 0x3fu);
	KT_EXPECT_EQ(t, data[0].inheritable, 0u);
	// capset of another process is refused.
	hdr = {ZORVA_CAPABILITY_VERSION_3, 1};
	el0_put(0, &hdr, sizeof(hdr));
	KT_EXPECT_EQ(t, el0_syscall(__NR_capset, h, h + 0x100), -EPERM);

	// Setting the clock (here: neither time nor zone) takes CAP_SYS_TIME.
	KT_EXPECT_EQ(t, el0_syscall(__NR_settimeofday, 0, 0), 0);
	drop_capability(CAP_SYS_TIME);
	KT_EXPECT_EQ(t, el0_syscall(__NR_settimeofday, 0, 0), -EPERM);
}

void times_cpu_personality_capget_settime(struct ktest *t) { run_el0(t, misc_body); }

} // namespace

KTEST_SUITE(sysattr, "sysattr",
	KTEST_CASE(ids_and_setuid),
	KTEST_CASE(uname_and_host_names),
	KTEST_CASE(resource_limits),
	KTEST_CASE(priority),
	KTEST_CASE(supplementary_groups),
	KTEST_CASE(times_cpu_personality_capget_settime));
