// Kernel threads for the sleeping-lock suites: each runs one function on
// a chosen CPU (or any), records that it finished, and then waits to be
// stopped, so that the test can look at it at leisure and reap it.
#pragma once

#include "ktest.h"
#include <zorva/kthread.h>
#include <zorva/sched.h>
#include <zorva/err.h>

struct lock_thread {
	struct task_struct *task;
	int (*fn)(void *arg);
	void *arg;
	int result;
	int done;
};

inline int lock_thread_main(void *data)
{
	auto *lt = static_cast<struct lock_thread *>(data);
	lt->result = lt->fn(lt->arg);
	__atomic_store_n(&lt->done, 1, __ATOMIC_RELEASE);
	for (;;) {
		set_current_state(TASK_UNINTERRUPTIBLE);
		if (kthread_should_stop())
			break;
		schedule();
	}
	__set_current_state(TASK_RUNNING);
	return 0;
}

// Creates the thread (bound to `cpu` unless it is -1) and starts it.
inline bool lock_thread_start(struct lock_thread *lt, int (*fn)(void *), void *arg, int cpu)
{
	lt->fn = fn;
	lt->arg = arg;
	lt->result = 0;
	lt->done = 0;
	if (cpu >= 0)
		lt->task = kthread_create_bound(lock_thread_main, lt, (unsigned int)cpu, "lockt/%u");
	else
		lt->task = kthread_create(lock_thread_main, lt, "lockt");
	if (IS_ERR(lt->task)) {
		lt->task = nullptr;
		return false;
	}
	wake_up_process(lt->task);
	return true;
}

inline bool lock_thread_done(const struct lock_thread *lt) { return __atomic_load_n(&lt->done, __ATOMIC_ACQUIRE); }

// Sleeps a tick at a time until cond() holds (about two seconds at most);
// whether it does.
template <typename Cond> bool lock_wait_until(Cond cond)
{
	for (int i = 0; i < 200 && !cond(); i++)
		schedule_timeout_uninterruptible(1);
	return cond();
}

// Waits for the function to finish, stops the thread; its result, or -1
// when it did not finish.
inline int lock_thread_finish(struct lock_thread *lt)
{
	if (!lt->task)
		return -1;
	bool finished = lock_wait_until([lt] { return lock_thread_done(lt); });
	if (finished)
		kthread_stop(lt->task);
	lt->task = nullptr;
	return finished ? lt->result : -1;
}

// A task sleeping in a lock's wait: state set and off its CPU.
inline bool lock_thread_sleeps(const struct lock_thread *lt)
{
	return (READ_ONCE(lt->task->state) & (TASK_INTERRUPTIBLE | TASK_UNINTERRUPTIBLE)) &&
	       !READ_ONCE(lt->task->on_cpu);
}

// What the signal code sets for a pending signal: enough to end an
// interruptible sleep (a kill would also be queued in the pending set).
inline void lock_thread_signal(struct task_struct *task)
{
	__atomic_fetch_or(&task->thread_flags, 1UL << TIF_SIGPENDING, __ATOMIC_SEQ_CST);
	wake_up_process(task);
}

inline void lock_clear_signal(void)
{
	__atomic_fetch_and(&current->thread_flags, ~(1UL << TIF_SIGPENDING), __ATOMIC_SEQ_CST);
}
