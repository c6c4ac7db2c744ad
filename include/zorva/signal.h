// Signals as user programs see them: numbers, codes and the 128-byte signal
// information record, and the services that force a signal on a task.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define SIGHUP 1
#define SIGINT 2
#define SIGQUIT 3
#define SIGILL 4
#define SIGTRAP 5
#define SIGABRT 6
#define SIGBUS 7
#define SIGFPE 8
#define SIGKILL 9
#define SIGUSR1 10
#define SIGSEGV 11
#define SIGUSR2 12
#define SIGPIPE 13
#define SIGALRM 14
#define SIGTERM 15
#define SIGCHLD 17
#define SIGCONT 18
#define SIGSTOP 19
#define SIGTSTP 20
#define _NSIG 64

// si_code values per signal.
#define ILL_ILLOPC 1
#define TRAP_BRKPT 1
#define TRAP_TRACE 2
#define TRAP_HWBKPT 4
#define SEGV_MAPERR 1
#define SEGV_ACCERR 2
#define FPE_INTDIV 1
#define FPE_FLTDIV 3
#define FPE_FLTOVF 4
#define FPE_FLTUND 5
#define FPE_FLTRES 6
#define FPE_FLTINV 7
#define BUS_ADRALN 1
#define BUS_ADRERR 2
#define BUS_MCEERR_AR 4

// Codes of signals sent from user space, and of child notifications.
#define SI_USER 0
#define SI_KERNEL 0x80
#define CLD_EXITED 1
#define CLD_KILLED 2
#define CLD_DUMPED 3
#define CLD_TRAPPED 4
#define CLD_STOPPED 5
#define CLD_CONTINUED 6

#define SI_MAX_SIZE 128

struct siginfo {
	int si_signo;
	int si_errno;
	int si_code;
	int __pad0;
	union {
		int __pad[(SI_MAX_SIZE - 16) / sizeof(int)];
		// SIGILL, SIGFPE, SIGSEGV, SIGBUS, SIGTRAP
		struct {
			void *si_addr;
			short si_addr_lsb;
		} fault;
	} fields;
};
static_assert(sizeof(struct siginfo) == SI_MAX_SIZE);

#define si_addr fields.fault.si_addr
#define si_addr_lsb fields.fault.si_addr_lsb

struct task_struct;

// ---- The records the task core shares with the signal engine ----
#include <zorva/list.h>
#include <zorva/atomic.h>
#include <zorva/spinlock_types.h>
#include <zorva/wait.h>
#include <zorva/seqlock.h>
#include <zorva/mutex.h>
#include <zorva/resource.h>
#include <zorva/signal_types.h>
#include <zorva/sched_entity.h>

// Handler values: the default action, ignore; anything else is a user
// address.
#define SIG_DFL 0UL
#define SIG_IGN 1UL

#define SA_NOCLDSTOP 0x00000001UL
#define SA_NOCLDWAIT 0x00000002UL
#define SA_NODEFER 0x40000000UL
#define SA_RESETHAND 0x80000000UL

// Alternate stack states.
#define SS_ONSTACK 1
#define SS_DISABLE 2

struct sigaction_record {
	unsigned long handler;
	unsigned long sa_flags;
	unsigned long restorer;
	struct kernel_sigset sa_mask;
};
static_assert(sizeof(struct sigaction_record) == 32);

// The signal handlers, shared by the threads of a group and by tasks cloned
// with shared handlers.
struct sighand_table {
	atomic_t count;
	struct sigaction_record action[_NSIG];
	spinlock_t siglock;
	struct waitqueue_head signalfd_wqh;
};

// `group_flags`.
#define SG_STOP_STOPPED 0x1
#define SG_STOP_CONTINUED 0x2
#define SG_GROUP_EXIT 0x4
#define SG_GROUP_COREDUMP 0x8
#define SG_CLD_STOPPED 0x10
#define SG_CLD_CONTINUED 0x20
#define SG_UNKILLABLE 0x40

struct pid;
struct tty_struct;
struct autogroup;

// One per thread group.
struct signal_group {
	// References on the record; live and total threads.
	atomic_t sigcnt;
	atomic_t live;
	int nr_threads;
	struct list_head thread_head;
	// Where waiting parents sleep.
	struct waitqueue_head wait_chldexit;
	struct task_struct *next_target;
	struct pending_set shared_pending;
	int group_exit_code;
	// Exec's thread killing: the task that waits, and how many to wait for.
	int notify_count;
	struct task_struct *group_exit_task;
	int stop_count;
	unsigned int group_flags;
	// Bit 0: this group is a child subreaper; bit 1: one of its ancestors is.
	unsigned int is_child_subreaper : 1;
	unsigned int has_child_subreaper : 1;
	// The leader's identifier.
	struct pid *leader_pid;
	struct tty_struct *tty;
	struct autogroup *autogroup;
	// Statistics of dead threads and of reaped children, under stats_lock.
	spinlock_t stats_lock;
	seqcount_t stats_seq;
	u64 dead_utime, dead_stime, dead_gtime;
	u64 cutime, cstime, cgtime;
	unsigned long nvcsw, nivcsw, cnvcsw, cnivcsw;
	unsigned long min_flt, maj_flt, cmin_flt, cmaj_flt;
	unsigned long inblock, oublock, cinblock, coublock;
	unsigned long maxrss, cmaxrss;
	struct task_io_accounting ioac;
	u64 sum_sched_runtime;
	// The last group times reported.
	struct prev_cputime prev_cputime;
	struct rlimit rlimits[RLIM_NLIMITS];
	short oom_score_adj;
	short oom_score_adj_min;
	struct mutex cred_guard_mutex;
};

__BEGIN_C
// Drops a reference on the handler table; the last one frees it.
void sighand_put(struct sighand_table *sighand);
// Parent notifications at exit: sends `sig` to the parent (unless its
// SIGCHLD handling says otherwise) and wakes its waiters. True when the
// exiting task must be reaped at once.
bool parent_notify_exit(struct task_struct *task, int sig);
// Marks the task exiting and hands its group signals on.
void signal_thread_exiting(struct task_struct *task);
// Marks SIGKILL pending in every other thread of the group; their count.
int signal_kill_other_threads(struct task_struct *task);
// Sends `sig` (no information record) to one task or its whole group; the
// locked form is for callers that hold the target's signal lock.
int signal_send_kernel(int sig, struct task_struct *task, bool group);
int signal_send_locked(int sig, struct task_struct *task, bool group);
// Empties a pending set.
void pending_set_flush(struct pending_set *pending);
// The thread-group's lock on its handler table, if it still has one.
struct sighand_table *lock_task_sighand(struct task_struct *task, unsigned long *flags);
void unlock_task_sighand(struct task_struct *task, unsigned long *flags);

// Queues the signal on the task even when it is blocked or ignored.
int signal_force_info(int sig, struct siginfo *info, struct task_struct *task);
void force_sig(int sig, struct task_struct *task);
// True when the task would not catch the signal (default action or ignored).
bool signal_unhandled(struct task_struct *task, int sig);
// Whether fatal user faults and unexpected exceptions are reported in the log
// (the "exception-trace" setting).
extern int show_unhandled_signals;
__END_C

__BEGIN_C
void signals_boot_setup(void);
__END_C
