// The reports of the sleeping locks' debug checks, each case with lock
// debugging switched on again first (a report switches it off): a mutex
// unlocked by a task that does not own it (reported once, and still
// released), a held mutex destroyed, and a task that blocks on an RT mutex
// it owns itself (the deadlock report, then the task is parked for good).
// The validator is kept out of the faulty calls, so that its own reports
// (unlock imbalance, recursion) do not come first.
#include "ktest.h"
#include "lock_threads.h"
#include "log_capture.h"
#include <zorva/mutex.h>
#include <zorva/rtmutex.h>
#include <zorva/lockdep.h>
#include <zorva/debug_locks.h>
#include <zorva/sprintf.h>

namespace {

// Some task other than the current one, as an owner.
struct task_struct other_task = {.comm = "other"};

void mutex_unlocked_by_other_task(struct ktest *t)
{
	static DEFINE_MUTEX(lock);

	lockdep_reset();
	__atomic_store_n(&lock.owner, (long)&other_task, __ATOMIC_RELAXED);
	ktest_log::start();
	lockdep_off();
	mutex_unlock(&lock);
	mutex_unlock(&lock);
	lockdep_on();
	ktest_log::stop();
	KT_EXPECT_EQ(t, ktest_log::count("DEBUG_LOCKS_WARN_ON(__owner_task(owner) != current)"), 1);
	KT_EXPECT_EQ(t, lock.owner, 0);
	KT_EXPECT_EQ(t, debug_locks, 0);
	lockdep_reset();
}

void held_mutex_destroyed(struct ktest *t)
{
	static DEFINE_MUTEX(lock);

	lockdep_reset();
	KT_EXPECT(t, mutex_trylock(&lock));
	ktest_log::start();
	lockdep_off();
	mutex_destroy(&lock);
	lockdep_on();
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("DEBUG_LOCKS_WARN_ON(mutex_is_locked(lock))"));
	KT_EXPECT(t, lock.magic == nullptr);
	lockdep_reset();
}

int lock_twice(void *arg)
{
	auto *lock = static_cast<struct rt_mutex *>(arg);
	lockdep_off();
	rt_mutex_lock(lock);
	rt_mutex_lock(lock);
	// Never reached: the task is parked.
	return 1;
}

void rt_mutex_self_deadlock(struct ktest *t)
{
	static DEFINE_RT_MUTEX(lock);
	struct lock_thread th;

	lockdep_reset();
	ktest_log::start();
	KT_EXPECT(t, lock_thread_start(&th, lock_twice, &lock, -1));
	KT_EXPECT(t, lock_wait_until([] {
		return ktest_log::contains("[ turning off deadlock detection.Please report this trace. ]");
	}));
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("WARNING: circular locking deadlock detected!"));
	char line[96];
	snprintf(line, sizeof(line), "%s/%d is deadlocking current task %s/%d", th.task->comm, th.task->pid,
	         th.task->comm, th.task->pid);
	KT_EXPECT(t, ktest_log::contains(line));
	snprintf(line, sizeof(line), "1) %s/%d is trying to acquire this lock:", th.task->comm, th.task->pid);
	KT_EXPECT(t, ktest_log::contains(line));
	snprintf(line, sizeof(line), "2) %s/%d is blocked on this lock:", th.task->comm, th.task->pid);
	KT_EXPECT(t, ktest_log::contains(line));
	snprintf(line, sizeof(line), " [%p] {lock}", &lock);
	KT_EXPECT_EQ(t, ktest_log::count(line), 2);
	snprintf(line, sizeof(line), ".. held by:  %16s:%5d [%p, %3d]", th.task->comm, th.task->pid, th.task,
	         th.task->prio);
	KT_EXPECT_EQ(t, ktest_log::count(line), 2);
	// Parked: asleep, never finished, still the owner.
	KT_EXPECT(t, lock_wait_until([&] { return lock_thread_sleeps(&th); }));
	KT_EXPECT(t, !lock_thread_done(&th));
	KT_EXPECT(t, rt_mutex_owner(&lock) == th.task);
	lockdep_reset();
}

} // namespace

KTEST_SUITE_LOCK_REPORTS_IN_THREADS(sleeplock_report, "sleeplock_report",
	KTEST_CASE(mutex_unlocked_by_other_task),
	KTEST_CASE(held_mutex_destroyed),
	KTEST_CASE(rt_mutex_self_deadlock));
