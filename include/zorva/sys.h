// The process attribute system calls: ids, priority, process groups and
// sessions, names, limits, usage and times (kernel/sys.cpp).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct new_utsname;
struct rlimit;
struct rusage;
struct tms;
struct cred;

__BEGIN_C
long sys_getpid(void);
long sys_getppid(void);
long sys_gettid(void);
long sys_getuid(void);
long sys_geteuid(void);
long sys_getgid(void);
long sys_getegid(void);
long sys_setreuid(u32 ruid, u32 euid);
long sys_setuid(u32 uid);
long sys_setresuid(u32 ruid, u32 euid, u32 suid);
long sys_getresuid(u32 __user *ruidp, u32 __user *euidp, u32 __user *suidp);
long sys_setregid(u32 rgid, u32 egid);
long sys_setgid(u32 gid);
long sys_setresgid(u32 rgid, u32 egid, u32 sgid);
long sys_getresgid(u32 __user *rgidp, u32 __user *egidp, u32 __user *sgidp);
long sys_setfsuid(u32 uid);
long sys_setfsgid(u32 gid);
long sys_setpriority(int which, int who, int niceval);
long sys_getpriority(int which, int who);
long sys_setpgid(int pid, int pgid);
long sys_getpgid(int pid);
long sys_getsid(int pid);
long sys_setsid(void);
long sys_newuname(struct new_utsname __user *name);
long sys_sethostname(const char __user *name, int len);
long sys_setdomainname(const char __user *name, int len);
long sys_getrlimit(unsigned int resource, struct rlimit __user *rlim);
long sys_setrlimit(unsigned int resource, struct rlimit __user *rlim);
long sys_prlimit64(int pid, unsigned int resource, const struct rlimit __user *new_rlim,
                   struct rlimit __user *old_rlim);
long sys_getrusage(int who, struct rusage __user *ru);
long sys_times(struct tms __user *tbuf);
long sys_umask(int mask);
long sys_getcpu(unsigned __user *cpup, unsigned __user *nodep, void __user *unused);
// Switches the credentials' user record to that of their real uid.
int cred_set_user(struct cred *new_cred);
__END_C
