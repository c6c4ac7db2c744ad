// Thread flags: the first word of the task record. The entry code reads them
// on every return to user mode.
#pragma once

#include <zorva/types.h>
#include <asm/frame.h>

// Bits that send a return to user mode through the work loop.
constexpr u64 ret_work_mask = RET_WORK_MASK;
// Bits that send a system call through the traced path.
constexpr u64 syscall_work_mask = SYSCALL_WORK_MASK;

static_assert(ret_work_mask == ((1UL << TIF_SIGPENDING) | (1UL << TIF_NEED_RESCHED) |
                                (1UL << TIF_NOTIFY_RESUME) | (1UL << TIF_FPSTATE_STALE) |
                                (1UL << TIF_UPROBE) | (1UL << TIF_FSCHECK)));
static_assert(syscall_work_mask == ((1UL << TIF_NOHZ) | (1UL << TIF_SYSCALL_TRACE) |
                                    (1UL << TIF_SYSCALL_AUDIT) | (1UL << TIF_SYSCALL_TRACEPOINT) |
                                    (1UL << TIF_SECCOMP)));

struct task_struct;

static inline bool test_ti_flag(const u64 *flags, unsigned bit)
{
	return (__atomic_load_n(flags, __ATOMIC_RELAXED) >> bit) & 1;
}
static inline void set_ti_flag(u64 *flags, unsigned bit)
{
	__atomic_fetch_or(flags, 1ULL << bit, __ATOMIC_RELAXED);
}
static inline void clear_ti_flag(u64 *flags, unsigned bit)
{
	__atomic_fetch_and(flags, ~(1ULL << bit), __ATOMIC_RELAXED);
}
static inline bool test_and_set_ti_flag(u64 *flags, unsigned bit)
{
	return (__atomic_fetch_or(flags, 1ULL << bit, __ATOMIC_SEQ_CST) >> bit) & 1;
}
static inline bool test_and_clear_ti_flag(u64 *flags, unsigned bit)
{
	return (__atomic_fetch_and(flags, ~(1ULL << bit), __ATOMIC_SEQ_CST) >> bit) & 1;
}

#define test_tsk_thread_flag(tsk, bit) test_ti_flag(&(tsk)->thread_flags, (bit))
#define set_tsk_thread_flag(tsk, bit) set_ti_flag(&(tsk)->thread_flags, (bit))
#define clear_tsk_thread_flag(tsk, bit) clear_ti_flag(&(tsk)->thread_flags, (bit))
#define test_and_set_tsk_thread_flag(tsk, bit) test_and_set_ti_flag(&(tsk)->thread_flags, (bit))
#define test_and_clear_tsk_thread_flag(tsk, bit) test_and_clear_ti_flag(&(tsk)->thread_flags, (bit))
