// RT mutexes on four CPUs: a high-priority waiter boosts a low-priority
// owner, which drops back on unlock; a boost travels along a chain of
// owners and is taken back when the top waiter gives up (signal); an
// unlock leaves the lock to the woken top waiter, so a lower task cannot
// take it meanwhile; a timed lock runs out and leaves no waiter behind;
// a trylock from interrupt context is refused; the futex side's proxy
// locking.
#include "ktest.h"
#include "lock_threads.h"
#include <zorva/rtmutex.h>
#include <zorva/hrtimer.h>
#include <zorva/timekeeping.h>
#include <zorva/smp.h>
#include <zorva/cpumask.h>
#include <zorva/errno.h>
#include <zorva/debug_locks.h>
#include <zorva/sprintf.h>
#include "log_capture.h"

namespace {

// Priorities: FIFO 60 runs at 39, FIFO 20 at 79; fair tasks at 120.
constexpr int kHighFifo = 60, kMidFifo = 20;
constexpr int kHighPrio = MAX_RT_PRIO - 1 - kHighFifo, kMidPrio = MAX_RT_PRIO - 1 - kMidFifo;

void make_fifo(int priority)
{
	struct sched_param p = {priority};
	sched_setscheduler_nocheck(current, SCHED_FIFO, &p);
}

struct owner_thread {
	struct rt_mutex *own;		// taken first
	struct rt_mutex *wait_on;	// then waited for (or null)
	int fifo;			// 0: stays a fair task
	bool interruptible;
	int holds;			// `own` is held
	int release;			// let go of `own` when set
	int ret;			// the result of the wait
};

int owner_fn(void *arg)
{
	auto *o = static_cast<struct owner_thread *>(arg);
	if (o->fifo)
		make_fifo(o->fifo);
	if (o->own)
		rt_mutex_lock(o->own);
	__atomic_store_n(&o->holds, 1, __ATOMIC_RELEASE);
	if (o->wait_on) {
		o->ret = o->interruptible ? rt_mutex_lock_interruptible(o->wait_on) : (rt_mutex_lock(o->wait_on), 0);
		lock_clear_signal();
		if (!o->ret)
			rt_mutex_unlock(o->wait_on);
	}
	while (!__atomic_load_n(&o->release, __ATOMIC_ACQUIRE))
		schedule_timeout_uninterruptible(1);
	if (o->own)
		rt_mutex_unlock(o->own);
	return 0;
}

int prio_of(struct lock_thread *lt) { return READ_ONCE(lt->task->prio); }

// The owner runs at its waiter's priority while the waiter waits, and at
// its own again once it has let go; the waiter then holds the lock.
void boost_and_restore(struct ktest *t)
{
	static DEFINE_RT_MUTEX(lock);
	struct owner_thread low = {&lock, nullptr, 0, false, 0, 0, 0};
	struct owner_thread high = {nullptr, &lock, kHighFifo, false, 0, 0, 0};
	struct lock_thread lt, ht;

	KT_EXPECT(t, lock_thread_start(&lt, owner_fn, &low, 1));
	KT_EXPECT(t, lock_wait_until([&] { return __atomic_load_n(&low.holds, __ATOMIC_ACQUIRE) == 1; }));
	KT_EXPECT_EQ(t, prio_of(&lt), DEFAULT_PRIO);
	KT_EXPECT(t, lock_thread_start(&ht, owner_fn, &high, 2));
	KT_EXPECT(t, lock_wait_until([&] { return prio_of(&lt) == kHighPrio; }));
	KT_EXPECT(t, lt.task->pi_top_task == ht.task);
	KT_EXPECT_EQ(t, (unsigned long)lock.owner, (unsigned long)lt.task | RT_MUTEX_HAS_WAITERS);

	__atomic_store_n(&low.release, 1, __ATOMIC_RELEASE);
	KT_EXPECT(t, lock_wait_until([&] { return prio_of(&lt) == DEFAULT_PRIO; }));
	__atomic_store_n(&high.release, 1, __ATOMIC_RELEASE);
	KT_EXPECT_EQ(t, lock_thread_finish(&ht), 0);
	KT_EXPECT_EQ(t, lock_thread_finish(&lt), 0);
	KT_EXPECT_EQ(t, high.ret, 0);
	KT_EXPECT(t, lock.owner == nullptr);
	KT_EXPECT(t, RB_EMPTY_ROOT(&lock.waiters.root));
}

// low owns A; middle owns B and waits for A; high waits for B. The walk
// from high boosts middle and low to high's priority; when high's wait
// ends by a signal, both drop back (low to middle's priority, which still
// waits for it).
void chain_boost_and_deboost(struct ktest *t)
{
	static DEFINE_RT_MUTEX(a);
	static DEFINE_RT_MUTEX(b);
	struct owner_thread low = {&a, nullptr, 0, false, 0, 0, 0};
	struct owner_thread mid = {&b, &a, kMidFifo, false, 0, 0, 0};
	struct owner_thread high = {nullptr, &b, kHighFifo, true, 0, 0, 1};
	struct lock_thread lt, mt, ht;

	KT_EXPECT(t, lock_thread_start(&lt, owner_fn, &low, 1));
	KT_EXPECT(t, lock_wait_until([&] { return __atomic_load_n(&low.holds, __ATOMIC_ACQUIRE) == 1; }));
	KT_EXPECT(t, lock_thread_start(&mt, owner_fn, &mid, 2));
	KT_EXPECT(t, lock_wait_until([&] { return prio_of(&lt) == kMidPrio; }));
	KT_EXPECT(t, lock_thread_start(&ht, owner_fn, &high, 3));
	KT_EXPECT(t, lock_wait_until([&] { return prio_of(&lt) == kHighPrio && prio_of(&mt) == kHighPrio; }));
	KT_EXPECT_EQ(t, prio_of(&lt), kHighPrio);
	KT_EXPECT_EQ(t, prio_of(&mt), kHighPrio);

	KT_EXPECT(t, lock_wait_until([&] { return lock_thread_sleeps(&ht); }));
	lock_thread_signal(ht.task);
	KT_EXPECT(t, lock_wait_until([&] { return __atomic_load_n(&high.ret, __ATOMIC_ACQUIRE) != 1; }));
	KT_EXPECT_EQ(t, high.ret, -EINTR);
	KT_EXPECT(t, lock_wait_until([&] { return prio_of(&mt) == kMidPrio && prio_of(&lt) == kMidPrio; }));
	KT_EXPECT_EQ(t, prio_of(&mt), kMidPrio);
	KT_EXPECT_EQ(t, prio_of(&lt), kMidPrio);
	KT_EXPECT(t, ht.task->pi_blocked_on == nullptr);

	__atomic_store_n(&high.release, 1, __ATOMIC_RELEASE);
	__atomic_store_n(&low.release, 1, __ATOMIC_RELEASE);
	KT_EXPECT(t, lock_wait_until([&] { return prio_of(&lt) == DEFAULT_PRIO; }));
	KT_EXPECT_EQ(t, prio_of(&mt), kMidPrio);
	__atomic_store_n(&mid.release, 1, __ATOMIC_RELEASE);
	KT_EXPECT_EQ(t, lock_thread_finish(&ht), 0);
	KT_EXPECT_EQ(t, lock_thread_finish(&lt), 0);
	KT_EXPECT_EQ(t, lock_thread_finish(&mt), 0);
	KT_EXPECT_EQ(t, mid.ret, 0);
	KT_EXPECT(t, a.owner == nullptr && b.owner == nullptr);
}

// The unlock leaves only the waiters bit: the woken top waiter takes the
// lock itself, and a trylock by the lower-priority unlocker fails before.
void unlock_leaves_lock_to_top_waiter(struct ktest *t)
{
	static DEFINE_RT_MUTEX(lock);
	int cpu = (int)smp_processor_id();
	struct owner_thread high = {nullptr, &lock, kHighFifo, false, 0, 0, 0};
	struct lock_thread ht;

	// The waiter shares this CPU: it runs only when this thread sleeps.
	set_cpus_allowed_ptr(current, cpumask_of((unsigned int)cpu));
	rt_mutex_lock(&lock);
	KT_EXPECT(t, lock_thread_start(&ht, owner_fn, &high, cpu));
	KT_EXPECT(t, lock_wait_until([&] { return !RB_EMPTY_ROOT(&lock.waiters.root); }));
	KT_EXPECT_EQ(t, current->prio, kHighPrio);
	rt_mutex_unlock(&lock);
	KT_EXPECT_EQ(t, current->prio, DEFAULT_PRIO);
	KT_EXPECT_EQ(t, (unsigned long)lock.owner, RT_MUTEX_HAS_WAITERS);
	KT_EXPECT_EQ(t, rt_mutex_trylock(&lock), 0);
	__atomic_store_n(&high.release, 1, __ATOMIC_RELEASE);
	KT_EXPECT_EQ(t, lock_thread_finish(&ht), 0);
	KT_EXPECT(t, lock.owner == nullptr);
	KT_EXPECT_EQ(t, rt_mutex_trylock(&lock), 1);
	rt_mutex_unlock(&lock);
	set_cpus_allowed_ptr(current, cpu_possible_mask);
}

struct timed_waiter {
	struct rt_mutex *lock;
	int ret;
};

int timed_fn(void *arg)
{
	auto *w = static_cast<struct timed_waiter *>(arg);
	struct hrtimer_wake_record sl;

	hrtimer_init_on_stack(&sl.timer, CLOCK_MONOTONIC, HRTIMER_MODE_ABS);
	hrtimer_set_expires(&sl.timer, ktime_get() + 20 * 1000 * 1000);
	hrtimer_init_sleeper(&sl, current);
	w->ret = rt_mutex_timed_lock(w->lock, &sl);
	destroy_hrtimer_on_stack(&sl.timer);
	if (!w->ret)
		rt_mutex_unlock(w->lock);
	return 0;
}

// A held lock: the timed waiter gives up with -ETIMEDOUT, leaves no waiter
// and no waiters bit, and its owner is no longer boosted.
void timed_lock_runs_out(struct ktest *t)
{
	static DEFINE_RT_MUTEX(lock);
	struct timed_waiter w = {&lock, 1};
	struct lock_thread wt;

	rt_mutex_lock(&lock);
	KT_EXPECT(t, lock_thread_start(&wt, timed_fn, &w, -1));
	KT_EXPECT_EQ(t, lock_thread_finish(&wt), 0);
	KT_EXPECT_EQ(t, w.ret, -ETIMEDOUT);
	KT_EXPECT(t, RB_EMPTY_ROOT(&lock.waiters.root));
	KT_EXPECT(t, lock.owner == current);
	KT_EXPECT(t, RB_EMPTY_ROOT(&current->pi_waiters.root));
	rt_mutex_unlock(&lock);
}

struct irq_try {
	struct rt_mutex lock;
	int result;
};

void try_in_interrupt(void *arg)
{
	auto *s = static_cast<struct irq_try *>(arg);
	s->result = rt_mutex_trylock(&s->lock);
}

// From hard-interrupt context (a cross-CPU call) a trylock is refused, even
// of a free lock.
void trylock_in_interrupt_refused(struct ktest *t)
{
	static struct irq_try s;

	rt_mutex_init(&s.lock);
	s.result = -1;
	int other = (int)smp_processor_id() == 1 ? 2 : 1;
	KT_EXPECT_EQ(t, smp_call_function_single(other, try_in_interrupt, &s, 1), 0);
	KT_EXPECT_EQ(t, s.result, 0);
	KT_EXPECT(t, !rt_mutex_is_locked(&s.lock));
	rt_mutex_destroy(&s.lock);
}

struct proxy_waiter {
	struct rt_mutex *lock;
	struct rt_mutex_waiter waiter;	// queued by the test for this thread
	int queued;			// set once the test queued it
	int ret;
	bool dequeued;
};

int proxy_wait_fn(void *arg)
{
	auto *p = static_cast<struct proxy_waiter *>(arg);
	make_fifo(kHighFifo);
	while (!__atomic_load_n(&p->queued, __ATOMIC_ACQUIRE))
		schedule_timeout_uninterruptible(1);
	p->ret = rt_mutex_wait_proxy_lock(p->lock, nullptr, &p->waiter);
	lock_clear_signal();
	if (p->ret)
		p->dequeued = rt_mutex_cleanup_proxy_lock(p->lock, &p->waiter);
	else
		rt_mutex_futex_release(p->lock);
	return 0;
}

// The futex side: a lock that starts out owned by this task; a waiter
// queued for another task boosts this one and is the next owner; that
// task gets the lock once this one lets go, and releases it. A second
// waiter gives up (signal) and is dequeued by the clean-up.
void proxy_locking(struct ktest *t)
{
	static struct rt_mutex lock;

	for (int pass = 0; pass < 2; pass++) {
		bool gives_up = pass == 1;
		struct proxy_waiter p = {&lock, {}, 0, 1, false};
		struct lock_thread wt;

		rt_mutex_init_proxy_locked(&lock, current);
		KT_EXPECT(t, rt_mutex_owner(&lock) == current);
		rt_mutex_init_waiter(&p.waiter);
		KT_EXPECT(t, lock_thread_start(&wt, proxy_wait_fn, &p, -1));
		KT_EXPECT(t, lock_wait_until([&] { return prio_of(&wt) == kHighPrio; }));
		KT_EXPECT_EQ(t, rt_mutex_start_proxy_lock(&lock, &p.waiter, wt.task), 0);
		KT_EXPECT_EQ(t, current->prio, kHighPrio);
		KT_EXPECT(t, rt_mutex_next_owner(&lock) == wt.task);
		KT_EXPECT(t, wt.task->pi_blocked_on == &p.waiter);
		__atomic_store_n(&p.queued, 1, __ATOMIC_RELEASE);
		KT_EXPECT(t, lock_wait_until([&] { return lock_thread_sleeps(&wt) && wt.task->state == TASK_INTERRUPTIBLE; }));

		if (gives_up) {
			lock_thread_signal(wt.task);
			KT_EXPECT_EQ(t, lock_thread_finish(&wt), 0);
			KT_EXPECT_EQ(t, p.ret, -EINTR);
			KT_EXPECT(t, p.dequeued);
			KT_EXPECT_EQ(t, current->prio, DEFAULT_PRIO);
			KT_EXPECT(t, rt_mutex_next_owner(&lock) == nullptr);
			rt_mutex_proxy_release(&lock, current);
			KT_EXPECT(t, lock.owner == nullptr);
		} else {
			rt_mutex_futex_release(&lock);
			KT_EXPECT_EQ(t, current->prio, DEFAULT_PRIO);
			KT_EXPECT_EQ(t, lock_thread_finish(&wt), 0);
			KT_EXPECT_EQ(t, p.ret, 0);
			KT_EXPECT(t, lock.owner == nullptr);
		}
	}
	KT_EXPECT_EQ(t, rt_mutex_futex_trylock(&lock), 1);
	KT_EXPECT(t, rt_mutex_owner(&lock) == current);
	KT_EXPECT_EQ(t, current->lockdep_depth, 0);
	rt_mutex_futex_release(&lock);
}

// A chain of owners, each blocked on the previous one's lock: locks[0] is
// held by this task, thread i owns locks[i + 1] and waits for locks[i].
struct chain {
	struct rt_mutex locks[3];
	struct owner_thread owners[2];
	struct lock_thread threads[2];
};

void build_chain(struct ktest *t, struct chain *c, int links)
{
	// A class each: the threads take them nested.
	rt_mutex_init(&c->locks[0]);
	rt_mutex_init(&c->locks[1]);
	rt_mutex_init(&c->locks[2]);
	rt_mutex_lock(&c->locks[0]);
	for (int i = 0; i < links; i++) {
		c->owners[i] = {&c->locks[i + 1], &c->locks[i], 0, false, 0, 0, 0};
		KT_EXPECT(t, lock_thread_start(&c->threads[i], owner_fn, &c->owners[i], -1));
		KT_EXPECT(t, lock_wait_until([&] { return c->threads[i].task->pi_blocked_on != nullptr; }));
	}
}

void release_chain(struct ktest *t, struct chain *c, int links)
{
	rt_mutex_unlock(&c->locks[0]);
	for (int i = 0; i < links; i++)
		__atomic_store_n(&c->owners[i].release, 1, __ATOMIC_RELEASE);
	for (int i = 0; i < links; i++)
		KT_EXPECT_EQ(t, lock_thread_finish(&c->threads[i]), 0);
	for (auto &l : c->locks)
		KT_EXPECT(t, l.owner == nullptr);
}

// A full chain walk finds the cycle back to this task (it owns the lock at
// the chain's end) and refuses with -EDEADLK, leaving no waiter behind; a
// chain longer than max_lock_depth ends the walk with -EDEADLK and one
// line naming the limit.
void chain_walk_limits(struct ktest *t)
{
	static struct chain c;
	struct rt_mutex_waiter waiter;

	build_chain(t, &c, 1);
	rt_mutex_init_waiter(&waiter);
	KT_EXPECT_EQ(t, rt_mutex_start_proxy_lock(&c.locks[1], &waiter, current), -EDEADLK);
	KT_EXPECT(t, current->pi_blocked_on == nullptr);
	KT_EXPECT(t, rt_mutex_next_owner(&c.locks[1]) == nullptr);
	KT_EXPECT_EQ(t, debug_locks, 1);
	release_chain(t, &c, 1);

	build_chain(t, &c, 2);
	int saved = max_lock_depth;
	max_lock_depth = 1;
	char line[80];
	snprintf(line, sizeof(line), "Maximum lock depth 1 reached task: %s (%d)", current->comm, current->pid);
	for (int round = 0; round < 2; round++) {
		rt_mutex_init_waiter(&waiter);
		ktest_log::start();
		KT_EXPECT_EQ(t, rt_mutex_start_proxy_lock(&c.locks[2], &waiter, current), -EDEADLK);
		ktest_log::stop();
		// Said once for a limit value.
		KT_EXPECT_EQ(t, ktest_log::count(line), round == 0 ? 1 : 0);
		KT_EXPECT(t, current->pi_blocked_on == nullptr);
	}
	max_lock_depth = saved;
	release_chain(t, &c, 2);
}

} // namespace

KTEST_SUITE_IN_THREADS(rtmutex, "rtmutex",
	KTEST_CASE(boost_and_restore),
	KTEST_CASE(chain_boost_and_deboost),
	KTEST_CASE(unlock_leaves_lock_to_top_waiter),
	KTEST_CASE(timed_lock_runs_out),
	KTEST_CASE(trylock_in_interrupt_refused),
	KTEST_CASE(proxy_locking),
	KTEST_CASE(chain_walk_limits));
