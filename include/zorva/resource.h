// Resource limits and resource usage: the sixteen limit pairs of a thread
// group and the records the limit and usage system calls exchange with user
// space.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define RLIMIT_CPU_TIME 0
#define RLIMIT_FILE_SIZE 1
#define RLIMIT_DATA_SIZE 2
#define RLIMIT_STACK_SIZE 3
#define RLIMIT_CORE 4
#define RLIMIT_RESIDENT_SET 5
#define RLIMIT_PROCESSES 6
#define RLIMIT_OPEN_FILES 7
#define RLIMIT_LOCKED_MEMORY 8
#define RLIMIT_ADDRESS_SPACE 9
#define RLIMIT_FILE_LOCKS 10
#define RLIMIT_SIGPENDING 11
#define RLIMIT_MSGQUEUE_SIZE 12
#define RLIMIT_NICE 13
#define RLIMIT_RTPRIO 14
#define RLIMIT_RTTIME 15
#define RLIM_NLIMITS 16
#define RLIM_INFINITY (~0UL)

struct rlimit {
	u64 rlim_cur;
	u64 rlim_max;
};
static_assert(sizeof(struct rlimit) == 16);

struct timeval_user {
	s64 tv_sec;
	s64 tv_usec;
};

struct rusage {
	struct timeval_user ru_utime;
	struct timeval_user ru_stime;
	s64 ru_maxrss;
	s64 ru_ixrss;
	s64 ru_idrss;
	s64 ru_isrss;
	s64 ru_minflt;
	s64 ru_majflt;
	s64 ru_nswap;
	s64 ru_inblock;
	s64 ru_oublock;
	s64 ru_msgsnd;
	s64 ru_msgrcv;
	s64 ru_nsignals;
	s64 ru_nvcsw;
	s64 ru_nivcsw;
};
static_assert(sizeof(struct rusage) == 144);

#define RUSAGE_SELF 0
#define RUSAGE_CHILDREN (-1)
#define RUSAGE_BOTH (-2)
#define RUSAGE_THREAD 1

struct tms {
	s64 tms_utime;
	s64 tms_stime;
	s64 tms_cutime;
	s64 tms_cstime;
};

// I/O accounting of a task or a group.
struct task_io_accounting {
	u64 rchar;
	u64 wchar;
	u64 syscr;
	u64 syscw;
	u64 read_bytes;
	u64 write_bytes;
	u64 cancelled_write_bytes;
};

// Priorities of setpriority/getpriority.
#define PRIO_PROCESS 0
#define PRIO_PGRP 1
#define PRIO_USER 2
#define MIN_NICE (-20)
#define MAX_NICE 19

struct task_struct;

__BEGIN_C
// A task's current (soft) limit of a resource.
unsigned long task_rlimit(const struct task_struct *task, unsigned int resource);
unsigned long task_rlimit_max(const struct task_struct *task, unsigned int resource);
int rlimit_apply(struct task_struct *task, unsigned int resource, struct rlimit *new_rlim,
                 struct rlimit *old_rlim);
void rusage_collect(struct task_struct *task, int who, struct rusage *out);
__END_C

static inline void task_io_accounting_add(struct task_io_accounting *dst, const struct task_io_accounting *src)
{
	dst->rchar += src->rchar;
	dst->wchar += src->wchar;
	dst->syscr += src->syscr;
	dst->syscw += src->syscw;
	dst->read_bytes += src->read_bytes;
	dst->write_bytes += src->write_bytes;
	dst->cancelled_write_bytes += src->cancelled_write_bytes;
}

__BEGIN_C
// The user and system time of a whole thread group (live and dead threads)
// scaled to its precise run time, in ns.
void thread_group_cputime_adjusted(struct task_struct *task, u64 *utime, u64 *stime);
__END_C
