// Creating and ending tasks: the fork driver with its clone flags, kernel
// threads, the per-CPU idle tasks, exit and wait, the process tree under the
// task-list lock, task work and execution domains.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/spinlock_types.h>

// Clone flags. The low byte is the signal sent to the parent at exit.
#define CSIGNAL 0x000000ffUL
#define CF_VM 0x00000100UL
#define CF_FS 0x00000200UL
#define CF_FILES 0x00000400UL
#define CF_SIGHAND 0x00000800UL
#define CF_PTRACE 0x00002000UL
#define CF_VFORK 0x00004000UL
#define CF_PARENT 0x00008000UL
#define CF_THREAD 0x00010000UL
#define CF_NEWNS 0x00020000UL
#define CF_SYSVSEM 0x00040000UL
#define CF_SETTLS 0x00080000UL
#define CF_PARENT_SETTID 0x00100000UL
#define CF_CHILD_CLEARTID 0x00200000UL
#define CF_DETACHED 0x00400000UL
#define CF_UNTRACED 0x00800000UL
#define CF_CHILD_SETTID 0x01000000UL
#define CF_NEWCGROUP 0x02000000UL
#define CF_NEWUTS 0x04000000UL
#define CF_NEWIPC 0x08000000UL
#define CF_NEWUSER 0x10000000UL
#define CF_NEWPID 0x20000000UL
#define CF_NEWNET 0x40000000UL
#define CF_IO 0x80000000UL

// The names the rest of the kernel uses for the common ones.
#define CLONE_VM CF_VM
#define CLONE_FS CF_FS
#define CLONE_FILES CF_FILES

// Wait options.
#define WO_NOHANG 0x00000001
#define WO_STOPPED 0x00000002
#define WO_EXITED 0x00000004
#define WO_CONTINUED 0x00000008
#define WO_NOWAIT 0x01000000
#define WO_NOTHREAD 0x20000000
#define WO_ALL 0x40000000
#define WO_CLONE 0x80000000
// waitid's identifier kinds.
#define P_ALL 0
#define P_PID 1
#define P_PGID 2

// Tracing events chosen by fork.
#define PTRACE_EVENT_FORK 1
#define PTRACE_EVENT_VFORK 2
#define PTRACE_EVENT_CLONE 3
#define PTRACE_EVENT_VFORK_DONE 5
#define PTRACE_EVENT_EXIT 6

// The lowest stack depth seen at exit starts at the stack size.
#define MAX_THREADS_LIMIT 0x3fffffff
#define MIN_THREADS 20

struct task_struct;
struct pid;
struct rusage;
struct completion;

// What waitid reports.
struct waitid_info {
	int pid;
	u32 uid;
	int status;
	int cause;
};

__BEGIN_C
// Guards the process tree, the thread rings, nr_threads, the process counts
// and the parent links. Writers take it with interrupts off.
extern rwlock_t tasklist_lock;
extern int nr_threads;
extern int max_threads;
extern unsigned long total_forks;

void task_mark_stack_end(struct task_struct *task);
void fork_boot_setup(void);
void process_cache_setup(void);

// The fork driver: the child's thread id in the caller's pid namespace, or
// a negative error.
long task_fork(unsigned long clone_flags, unsigned long stack_start, unsigned long stack_size,
               int __user *parent_tidptr, int __user *child_tidptr, unsigned long tls);
long do_fork(unsigned long clone_flags, unsigned long stack_start, unsigned long stack_size,
             int __user *parent_tidptr, int __user *child_tidptr);
// A kernel thread running fn(arg); its thread id or a negative error.
int kernel_thread_create(int (*fn)(void *), void *arg, unsigned long flags);
long sys_clone(unsigned long clone_flags, unsigned long newsp, int __user *parent_tidptr,
               unsigned long tls, int __user *child_tidptr);
long sys_set_tid_address(int __user *tidptr);
// Depth-first over the descendants of top's group (see fork.cpp).
void process_tree_walk(struct task_struct *top, int (*visitor)(struct task_struct *, void *), void *data);
unsigned long fork_count_processes(void);
bool lockdep_tasklist_lock_is_held(void);
void free_task(struct task_struct *task);
int max_threads_set(unsigned long suggested);
void thread_stack_cache_drain(unsigned int cpu);
// Calls fn(task, data) for every thread, under the task-list lock.
void task_list_walk_threads(void (*fn)(struct task_struct *task, void *data), void *data);

// Exit.
__noreturn void complete_and_exit(struct completion *comp, long code);
__noreturn void thread_group_exit(int exit_code);
long sys_exit(int status);
long sys_exit_group(int status);
void task_release(struct task_struct *task);
bool pgrp_will_be_orphaned(struct pid *pgrp, struct task_struct *ignored_task);
bool pgrp_current_is_orphaned(void);
void parent_wake_waiters(struct task_struct *child, struct task_struct *parent);
struct task_struct *task_rcu_load(struct task_struct **slot);

// Wait.
long sys_wait4(int upid, int __user *stat_addr, int options, struct rusage __user *ru);
long sys_waitid(int which, int upid, void __user *infop, int options, struct rusage __user *ru);
// The same with kernel pointers (user-mode helpers, kernel-side tasks).
long wait4_kernel(int upid, int *stat_addr, int options, struct rusage *ru);
long waitid_kernel(int which, int upid, struct waitid_info *info, int options, struct rusage *ru);

// The kernel-thread daemon's entry.
int kthreadd(void *unused);
__END_C

