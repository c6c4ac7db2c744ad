// The system-call table and the architecture's own system calls. The
// dispatch itself is in the exception entry (entry.S): the number in x8 is
// checked against the 292 slots and the index clamped before the load.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/errno.h>
#include <zorva/sched.h>
#include <zorva/signal.h>
#include <zorva/ratelimit.h>
#include <zorva/unistd.h>
#include <zorva/reboot.h>
#include <zorva/task.h>
#include <zorva/sys.h>
#include <zorva/cred.h>
#include <zorva/capability.h>
#include <zorva/nsproxy.h>
#include <zorva/personality.h>
#include <zorva/time64.h>
#include <asm/ptrace.h>
#include <asm/memory.h>
#include <asm/traps.h>
#include <asm/exception.h>
#include <zorva/mm_memory.h>
#include <zorva/mempolicy.h>
#include <asm/cpufeature.h>

extern "C" {

// The common handler of every slot without a service.
long sys_ni_syscall(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long,
                    unsigned long)
{
	return -ENOSYS;
}

// Numbers beyond the table.
long do_ni_syscall(struct pt_regs *regs)
{
	static DEFINE_RATELIMIT_STATE(ni_rs, DEFAULT_RATELIMIT_INTERVAL, DEFAULT_RATELIMIT_BURST);

	if (show_unhandled_signals && ___ratelimit(&ni_rs, "do_ni_syscall")) {
		printk(KERN_INFO "%s[%d]: syscall %d\n", current->comm, current->pid, regs->syscall_nr);
		arm64_dump_instr("", regs);
		if (user_mode(regs))
			arm64_dump_regs(regs);
	}
	return sys_ni_syscall(0, 0, 0, 0, 0, 0);
}

// personality: the 32-bit personality (low byte 8) only where EL0 can run
// AArch32 code.
long arm64_sys_personality(unsigned long persona, unsigned long, unsigned long, unsigned long,
                           unsigned long, unsigned long)
{
	if ((persona & 0xff) == PER_LINUX32 && !cpus_have_cap(ARM64_HAS_EL0_AARCH32))
		return -EINVAL;
	return (long)personality_exchange((unsigned int)persona);
}

// mmap: the offset must be a multiple of the page size (64 KiB); the
// mapping itself takes it in pages.
long sys_mmap(unsigned long addr, unsigned long len, unsigned long prot, unsigned long flags,
              unsigned long fd, unsigned long off)
{
	if (off & (PAGE_SIZE - 1))
		return -EINVAL;
	return sys_mmap_pgoff(addr, len, prot, flags, fd, off >> PAGE_SHIFT);
}

// Slot 124.
long arm64_sys_sched_yield(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long,
                           unsigned long)
{
	return sys_sched_yield();
}

}

namespace {

// reboot: the registers narrowed to the call's own argument types.
long arm64_sys_reboot(unsigned long magic1, unsigned long magic2, unsigned long cmd,
                      unsigned long arg, unsigned long, unsigned long)
{
	return sys_reboot((int)magic1, (int)magic2, (unsigned int)cmd, (void __user *)arg);
}

// The registers narrowed to a handler's own parameter types: each is
// converted from its register as the C calling convention would.
template <typename R> long syscall_invoke(R (*fn)(), const unsigned long *) { return (long)fn(); }
template <typename R, typename A0> long syscall_invoke(R (*fn)(A0), const unsigned long *r)
{
	return (long)fn((A0)r[0]);
}
template <typename R, typename A0, typename A1> long syscall_invoke(R (*fn)(A0, A1), const unsigned long *r)
{
	return (long)fn((A0)r[0], (A1)r[1]);
}
template <typename R, typename A0, typename A1, typename A2>
long syscall_invoke(R (*fn)(A0, A1, A2), const unsigned long *r)
{
	return (long)fn((A0)r[0], (A1)r[1], (A2)r[2]);
}
template <typename R, typename A0, typename A1, typename A2, typename A3>
long syscall_invoke(R (*fn)(A0, A1, A2, A3), const unsigned long *r)
{
	return (long)fn((A0)r[0], (A1)r[1], (A2)r[2], (A3)r[3]);
}
template <typename R, typename A0, typename A1, typename A2, typename A3, typename A4>
long syscall_invoke(R (*fn)(A0, A1, A2, A3, A4), const unsigned long *r)
{
	return (long)fn((A0)r[0], (A1)r[1], (A2)r[2], (A3)r[3], (A4)r[4]);
}

template <auto Fn>
long syscall_adapter(unsigned long a0, unsigned long a1, unsigned long a2, unsigned long a3, unsigned long a4,
                     unsigned long a5)
{
	const unsigned long regs[6] = {a0, a1, a2, a3, a4, a5};
	return syscall_invoke(Fn, regs);
}

// The scheduling-policy calls (118-127, 274, 275) and membarrier (283): the
// registers narrowed to each call's own argument types.
long arm64_sys_sched_setparam(unsigned long pid, unsigned long param, unsigned long, unsigned long,
                              unsigned long, unsigned long)
{
	return sys_sched_setparam((int)pid, (struct sched_param __user *)param);
}

long arm64_sys_sched_setscheduler(unsigned long pid, unsigned long policy, unsigned long param, unsigned long,
                                  unsigned long, unsigned long)
{
	return sys_sched_setscheduler((int)pid, (int)policy, (struct sched_param __user *)param);
}

long arm64_sys_sched_getscheduler(unsigned long pid, unsigned long, unsigned long, unsigned long, unsigned long,
                                  unsigned long)
{
	return sys_sched_getscheduler((int)pid);
}

long arm64_sys_sched_getparam(unsigned long pid, unsigned long param, unsigned long, unsigned long,
                              unsigned long, unsigned long)
{
	return sys_sched_getparam((int)pid, (struct sched_param __user *)param);
}

long arm64_sys_sched_setaffinity(unsigned long pid, unsigned long len, unsigned long mask, unsigned long,
                                 unsigned long, unsigned long)
{
	return sys_sched_setaffinity((int)pid, (unsigned int)len, (unsigned long __user *)mask);
}

long arm64_sys_sched_getaffinity(unsigned long pid, unsigned long len, unsigned long mask, unsigned long,
                                 unsigned long, unsigned long)
{
	return sys_sched_getaffinity((int)pid, (unsigned int)len, (unsigned long __user *)mask);
}

long arm64_sys_sched_get_priority_max(unsigned long policy, unsigned long, unsigned long, unsigned long,
                                      unsigned long, unsigned long)
{
	return sys_sched_get_priority_max((int)policy);
}

long arm64_sys_sched_get_priority_min(unsigned long policy, unsigned long, unsigned long, unsigned long,
                                      unsigned long, unsigned long)
{
	return sys_sched_get_priority_min((int)policy);
}

long arm64_sys_sched_rr_get_interval(unsigned long pid, unsigned long interval, unsigned long, unsigned long,
                                     unsigned long, unsigned long)
{
	return sys_sched_rr_get_interval((int)pid, (void __user *)interval);
}

long arm64_sys_sched_setattr(unsigned long pid, unsigned long attr, unsigned long flags, unsigned long,
                             unsigned long, unsigned long)
{
	return sys_sched_setattr((int)pid, (struct sched_attr __user *)attr, (unsigned int)flags);
}

long arm64_sys_sched_getattr(unsigned long pid, unsigned long attr, unsigned long size, unsigned long flags,
                             unsigned long, unsigned long)
{
	return sys_sched_getattr((int)pid, (struct sched_attr __user *)attr, (unsigned int)size, (unsigned int)flags);
}

long arm64_sys_membarrier(unsigned long cmd, unsigned long flags, unsigned long, unsigned long, unsigned long,
                          unsigned long)
{
	return sys_membarrier((int)cmd, (int)flags);
}

// The mapping calls: the registers narrowed to each call's argument types.
long arm64_sys_brk(unsigned long brk, unsigned long, unsigned long, unsigned long, unsigned long,
                   unsigned long)
{
	return sys_brk(brk);
}

long arm64_sys_munmap(unsigned long addr, unsigned long len, unsigned long, unsigned long,
                      unsigned long, unsigned long)
{
	return sys_munmap(addr, len);
}

long arm64_sys_mremap(unsigned long addr, unsigned long old_len, unsigned long new_len,
                      unsigned long flags, unsigned long new_addr, unsigned long)
{
	return sys_mremap(addr, old_len, new_len, flags, new_addr);
}

long arm64_sys_mprotect(unsigned long start, unsigned long len, unsigned long prot, unsigned long,
                        unsigned long, unsigned long)
{
	return sys_mprotect(start, len, prot);
}

long arm64_sys_msync(unsigned long start, unsigned long len, unsigned long flags, unsigned long,
                     unsigned long, unsigned long)
{
	return sys_msync(start, len, (int)flags);
}

long arm64_sys_mlock(unsigned long start, unsigned long len, unsigned long, unsigned long,
                     unsigned long, unsigned long)
{
	return sys_mlock(start, len);
}

long arm64_sys_munlock(unsigned long start, unsigned long len, unsigned long, unsigned long,
                       unsigned long, unsigned long)
{
	return sys_munlock(start, len);
}

long arm64_sys_mlockall(unsigned long flags, unsigned long, unsigned long, unsigned long,
                        unsigned long, unsigned long)
{
	return sys_mlockall((int)flags);
}

long arm64_sys_munlockall(unsigned long, unsigned long, unsigned long, unsigned long,
                          unsigned long, unsigned long)
{
	return sys_munlockall();
}

long arm64_sys_remap_file_pages(unsigned long start, unsigned long size, unsigned long prot,
                                unsigned long pgoff, unsigned long flags, unsigned long)
{
	return sys_remap_file_pages(start, size, prot, pgoff, flags);
}

long arm64_sys_mlock2(unsigned long start, unsigned long len, unsigned long flags, unsigned long,
                      unsigned long, unsigned long)
{
	return sys_mlock2(start, len, (int)flags);
}

// The NUMA policy calls.
long arm64_sys_mbind(unsigned long start, unsigned long len, unsigned long mode, unsigned long nmask,
                     unsigned long maxnode, unsigned long flags)
{
	return sys_mbind(start, len, mode, (const unsigned long __user *)nmask, maxnode, (unsigned int)flags);
}

long arm64_sys_get_mempolicy(unsigned long policy, unsigned long nmask, unsigned long maxnode,
                             unsigned long addr, unsigned long flags, unsigned long)
{
	return sys_get_mempolicy((int __user *)policy, (unsigned long __user *)nmask, maxnode, addr, flags);
}

long arm64_sys_set_mempolicy(unsigned long mode, unsigned long nmask, unsigned long maxnode,
                             unsigned long, unsigned long, unsigned long)
{
	return sys_set_mempolicy((int)mode, (const unsigned long __user *)nmask, maxnode);
}

struct syscall_slot {
	unsigned int nr;
	syscall_fn_t handler;
};

// Slots with a service other than the not-implemented handler, by number.
// Every other slot, including those that never get a service (42, 244-259,
// 280, 288-290), returns -ENOSYS until its owner adds its handler here.
constexpr syscall_slot syscall_slots[] = {
	{__NR_sched_setparam, arm64_sys_sched_setparam},
	{__NR_sched_setscheduler, arm64_sys_sched_setscheduler},
	{__NR_sched_getscheduler, arm64_sys_sched_getscheduler},
	{__NR_sched_getparam, arm64_sys_sched_getparam},
	{__NR_sched_setaffinity, arm64_sys_sched_setaffinity},
	{__NR_sched_getaffinity, arm64_sys_sched_getaffinity},
	{__NR_sched_yield, arm64_sys_sched_yield},
	{__NR_sched_get_priority_max, arm64_sys_sched_get_priority_max},
	{__NR_sched_get_priority_min, arm64_sys_sched_get_priority_min},
	{__NR_sched_rr_get_interval, arm64_sys_sched_rr_get_interval},
	{__NR_rt_sigreturn, arm64_sys_rt_sigreturn_entry},
	{__NR_reboot, arm64_sys_reboot},
	{__NR_nanosleep, sys_nanosleep},
	{__NR_gettimeofday, sys_gettimeofday},
	{__NR_settimeofday, sys_settimeofday},
	{__NR_adjtimex, sys_adjtimex},
	{__NR_mmap, sys_mmap},
	{__NR_brk, arm64_sys_brk},
	{__NR_munmap, arm64_sys_munmap},
	{__NR_mremap, arm64_sys_mremap},
	{__NR_mprotect, arm64_sys_mprotect},
	{__NR_msync, arm64_sys_msync},
	{__NR_mlock, arm64_sys_mlock},
	{__NR_munlock, arm64_sys_munlock},
	{__NR_mlockall, arm64_sys_mlockall},
	{__NR_munlockall, arm64_sys_munlockall},
	{__NR_remap_file_pages, arm64_sys_remap_file_pages},
	{__NR_mlock2, arm64_sys_mlock2},
	{__NR_mbind, arm64_sys_mbind},
	{__NR_get_mempolicy, arm64_sys_get_mempolicy},
	{__NR_set_mempolicy, arm64_sys_set_mempolicy},
	// The task core.
	{__NR_capget, syscall_adapter<sys_capget>},
	{__NR_capset, syscall_adapter<sys_capset>},
	{__NR_exit, syscall_adapter<sys_exit>},
	{__NR_exit_group, syscall_adapter<sys_exit_group>},
	{__NR_waitid, syscall_adapter<sys_waitid>},
	{__NR_set_tid_address, syscall_adapter<sys_set_tid_address>},
	{__NR_unshare, syscall_adapter<sys_unshare>},
	{__NR_personality, arm64_sys_personality},
	{__NR_setpriority, syscall_adapter<sys_setpriority>},
	{__NR_getpriority, syscall_adapter<sys_getpriority>},
	{__NR_setregid, syscall_adapter<sys_setregid>},
	{__NR_setgid, syscall_adapter<sys_setgid>},
	{__NR_setreuid, syscall_adapter<sys_setreuid>},
	{__NR_setuid, syscall_adapter<sys_setuid>},
	{__NR_setresuid, syscall_adapter<sys_setresuid>},
	{__NR_getresuid, syscall_adapter<sys_getresuid>},
	{__NR_setresgid, syscall_adapter<sys_setresgid>},
	{__NR_getresgid, syscall_adapter<sys_getresgid>},
	{__NR_setfsuid, syscall_adapter<sys_setfsuid>},
	{__NR_setfsgid, syscall_adapter<sys_setfsgid>},
	{__NR_times, syscall_adapter<sys_times>},
	{__NR_setpgid, syscall_adapter<sys_setpgid>},
	{__NR_getpgid, syscall_adapter<sys_getpgid>},
	{__NR_getsid, syscall_adapter<sys_getsid>},
	{__NR_setsid, syscall_adapter<sys_setsid>},
	{__NR_getgroups, syscall_adapter<sys_getgroups>},
	{__NR_setgroups, syscall_adapter<sys_setgroups>},
	{__NR_uname, syscall_adapter<sys_newuname>},
	{__NR_sethostname, syscall_adapter<sys_sethostname>},
	{__NR_setdomainname, syscall_adapter<sys_setdomainname>},
	{__NR_getrlimit, syscall_adapter<sys_getrlimit>},
	{__NR_setrlimit, syscall_adapter<sys_setrlimit>},
	{__NR_getrusage, syscall_adapter<sys_getrusage>},
	{__NR_umask, syscall_adapter<sys_umask>},
	{__NR_getcpu, syscall_adapter<sys_getcpu>},
	{__NR_getpid, syscall_adapter<sys_getpid>},
	{__NR_getppid, syscall_adapter<sys_getppid>},
	{__NR_getuid, syscall_adapter<sys_getuid>},
	{__NR_geteuid, syscall_adapter<sys_geteuid>},
	{__NR_getgid, syscall_adapter<sys_getgid>},
	{__NR_getegid, syscall_adapter<sys_getegid>},
	{__NR_gettid, syscall_adapter<sys_gettid>},
	{__NR_clone, syscall_adapter<sys_clone>},
	{__NR_wait4, syscall_adapter<sys_wait4>},
	{__NR_prlimit64, syscall_adapter<sys_prlimit64>},
	{__NR_setns, syscall_adapter<sys_setns>},
	{__NR_sched_setattr, arm64_sys_sched_setattr},
	{__NR_sched_getattr, arm64_sys_sched_getattr},
	{__NR_membarrier, arm64_sys_membarrier},
};

// Not a constant expression (so the table fails to build) when a number is
// out of range or listed twice.
void syscall_slot_invalid() {}

consteval struct arm64_syscall_table_slots build_syscall_table()
{
	struct arm64_syscall_table_slots t = {};
	for (auto &slot : t.slot)
		slot = nullptr;
	for (const auto &s : syscall_slots) {
		if (s.nr >= NR_SYSCALLS || t.slot[s.nr])
			syscall_slot_invalid();
		t.slot[s.nr] = s.handler;
	}
	for (auto &slot : t.slot)
		if (!slot)
			slot = sys_ni_syscall;
	return t;
}

} // namespace

extern "C" constinit const struct arm64_syscall_table_slots arm64_syscall_table = build_syscall_table();

static_assert(sizeof(arm64_syscall_table) == NR_SYSCALLS * sizeof(u64));
