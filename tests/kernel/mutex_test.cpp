// Mutexes and wound-wait mutexes on four CPUs: mutual exclusion of
// threads that hammer one counter; a waiter that spins while the owner
// runs and sleeps while it does not; the hand-over to a first waiter that
// was beaten to the mutex; interruptible waits; trylocks; the decrement
// that takes the mutex at zero; the wound-wait back-off rules.
#include "ktest.h"
#include "lock_threads.h"
#include <zorva/mutex.h>
#include <zorva/ww_mutex.h>
#include <zorva/cpumask.h>
#include <zorva/errno.h>
#include <zorva/jiffies.h>
#include <asm/sysreg.h>

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 3000;

struct counter {
	struct mutex lock;
	long value;		// changed only under the lock, non-atomically
	int max_inside;		// the most threads ever seen inside at once
	int inside;
};

int hammer(void *arg)
{
	auto *c = static_cast<struct counter *>(arg);
	for (int i = 0; i < kRounds; i++) {
		mutex_lock(&c->lock);
		int in = __atomic_add_fetch(&c->inside, 1, __ATOMIC_RELAXED);
		if (in > c->max_inside)
			c->max_inside = in;
		long v = READ_ONCE(c->value);
		// A window in which a second holder would lose an update.
		for (int k = 0; k < 20; k++)
			cpu_relax();
		WRITE_ONCE(c->value, v + 1);
		__atomic_sub_fetch(&c->inside, 1, __ATOMIC_RELAXED);
		mutex_unlock(&c->lock);
		if (i % 64 == 0)
			schedule_timeout_uninterruptible(0);
	}
	return 0;
}

// Four threads on four CPUs: no update is lost, nobody is ever inside
// together, and the mutex ends free with no waiter flag left.
void contended_counter(struct ktest *t)
{
	static struct counter c;
	struct lock_thread th[kThreads];

	mutex_init(&c.lock);
	c.value = 0;
	c.max_inside = 0;
	c.inside = 0;
	KT_EXPECT(t, num_online_cpus() >= kThreads);
	for (int i = 0; i < kThreads; i++)
		KT_EXPECT(t, lock_thread_start(&th[i], hammer, &c, i));
	for (int i = 0; i < kThreads; i++)
		KT_EXPECT_EQ(t, lock_thread_finish(&th[i]), 0);
	KT_EXPECT_EQ(t, c.value, (long)kThreads * kRounds);
	KT_EXPECT_EQ(t, c.max_inside, 1);
	KT_EXPECT_EQ(t, c.lock.owner, 0);
	KT_EXPECT(t, list_empty(&c.lock.wait_list));
	mutex_destroy(&c.lock);
}

struct holder {
	struct mutex *lock;
	int held;		// set once the lock is held
	int release;		// the holder lets go when set
	bool sleep_while_held;
};

int hold(void *arg)
{
	auto *h = static_cast<struct holder *>(arg);
	mutex_lock(h->lock);
	__atomic_store_n(&h->held, 1, __ATOMIC_RELEASE);
	while (!__atomic_load_n(&h->release, __ATOMIC_ACQUIRE)) {
		if (h->sleep_while_held)
			schedule_timeout_uninterruptible(1);
		else
			cpu_relax();
	}
	mutex_unlock(h->lock);
	return 0;
}

struct taker {
	struct mutex *lock;
	unsigned long switches;	// voluntary switches during the lock
};

int take(void *arg)
{
	auto *w = static_cast<struct taker *>(arg);
	unsigned long before = current->nr_voluntary_switches;
	mutex_lock(w->lock);
	w->switches = current->nr_voluntary_switches - before;
	mutex_unlock(w->lock);
	return 0;
}

// One round: a holder on CPU 1 (busy or sleeping while it holds), a taker
// on CPU 2; the holder lets go once the taker spins or has queued.
struct spin_round {
	bool spun;		// the spin queue was seen taken
	bool queued;		// the waiters flag was seen
	unsigned long switches;	// the taker's sleeps in mutex_lock
};

struct spin_round run_spin_round(struct ktest *t, struct mutex *lock, bool owner_sleeps)
{
	struct holder h = {lock, 0, 0, owner_sleeps};
	struct taker w = {lock, 0};
	struct lock_thread ht, wt;
	struct spin_round r = {};

	KT_EXPECT(t, lock_thread_start(&ht, hold, &h, 1));
	KT_EXPECT(t, lock_wait_until([&] { return __atomic_load_n(&h.held, __ATOMIC_ACQUIRE) == 1; }));
	KT_EXPECT(t, lock_thread_start(&wt, take, &w, 2));
	unsigned long end = jiffies + HZ;
	while (!r.spun && !r.queued && time_before(jiffies, end)) {
		r.spun = spin_queue_is_locked(&lock->osq);
		r.queued = __atomic_load_n(&lock->owner, __ATOMIC_RELAXED) & MUTEX_FLAG_WAITERS;
		cpu_relax();
	}
	__atomic_store_n(&h.release, 1, __ATOMIC_RELEASE);
	KT_EXPECT_EQ(t, lock_thread_finish(&ht), 0);
	KT_EXPECT_EQ(t, lock_thread_finish(&wt), 0);
	r.switches = w.switches;
	KT_EXPECT_EQ(t, lock->owner, 0);
	return r;
}

// A waiter spins while the owner runs on its CPU and takes the mutex
// without sleeping or queueing; a waiter whose owner sleeps queues (the
// waiters flag goes up) and sleeps. (Spinning stops when the spinner's CPU
// has other work, so the spinning case gets a few tries.)
void spins_while_owner_runs(struct ktest *t)
{
	static DEFINE_MUTEX(lock);

	// This thread stays off the CPUs of the busy holder and the spinner.
	set_cpus_allowed_ptr(current, cpumask_of(0));
	bool pure_spin = false;
	for (int attempt = 0; attempt < 5 && !pure_spin; attempt++) {
		struct spin_round r = run_spin_round(t, &lock, false);
		pure_spin = r.spun && !r.queued && r.switches == 0;
	}
	KT_EXPECT(t, pure_spin);

	struct spin_round r = run_spin_round(t, &lock, true);
	KT_EXPECT(t, r.queued);
	KT_EXPECT(t, r.switches > 0);
	set_cpus_allowed_ptr(current, cpu_possible_mask);
}

// The first waiter wakes to find the mutex taken again (here by its
// releaser, as a spinner would); it asks for the hand-over, and the next
// unlock gives the mutex straight to it without ever clearing the owner.
void handoff_to_first_waiter(struct ktest *t)
{
	static DEFINE_MUTEX(lock);
	struct taker w = {&lock, 0};
	struct lock_thread wt;
	int cpu = (int)smp_processor_id();

	// The waiter shares this CPU: it runs only when this thread sleeps.
	set_cpus_allowed_ptr(current, cpumask_of((unsigned int)cpu));
	mutex_lock(&lock);
	KT_EXPECT(t, lock_thread_start(&wt, take, &w, cpu));
	KT_EXPECT(t, lock_wait_until([&] { return (lock.owner & MUTEX_FLAG_WAITERS) && lock_thread_sleeps(&wt); }));

	mutex_unlock(&lock);
	KT_EXPECT(t, mutex_trylock(&lock));
	KT_EXPECT(t, lock_wait_until([&] { return (lock.owner & MUTEX_FLAG_HANDOFF) && lock_thread_sleeps(&wt); }));
	KT_EXPECT_EQ(t, lock.owner, (long)current | MUTEX_FLAG_WAITERS | MUTEX_FLAG_HANDOFF);

	mutex_unlock(&lock);
	KT_EXPECT_EQ(t, lock.owner, (long)wt.task | MUTEX_FLAG_WAITERS | MUTEX_FLAG_PICKUP);
	// Nobody else may take it meanwhile.
	KT_EXPECT(t, !mutex_trylock(&lock));
	KT_EXPECT_EQ(t, lock_thread_finish(&wt), 0);
	KT_EXPECT_EQ(t, lock.owner, 0);
	set_cpus_allowed_ptr(current, cpu_possible_mask);
}

struct interruptible_taker {
	struct mutex *lock;
	bool killable;
	int ret;
};

int take_interruptible(void *arg)
{
	auto *w = static_cast<struct interruptible_taker *>(arg);
	w->ret = w->killable ? mutex_lock_killable(w->lock) : mutex_lock_interruptible(w->lock);
	lock_clear_signal();
	if (!w->ret)
		mutex_unlock(w->lock);
	return 0;
}

// A signal ends an interruptible wait with -EINTR, the waiter leaves the
// list and the holder keeps the mutex; a killable wait sleeps on through
// a signal that is not a kill.
void interruptible_and_killable(struct ktest *t)
{
	static DEFINE_MUTEX(lock);

	for (int pass = 0; pass < 2; pass++) {
		bool killable = pass == 1;
		struct interruptible_taker w = {&lock, killable, 1};
		struct lock_thread wt;

		mutex_lock(&lock);
		KT_EXPECT(t, lock_thread_start(&wt, take_interruptible, &w, -1));
		KT_EXPECT(t, lock_wait_until([&] { return !list_empty(&lock.wait_list) && lock_thread_sleeps(&wt); }));
		lock_thread_signal(wt.task);
		if (killable) {
			// Still queued, still asleep.
			schedule_timeout_uninterruptible(3);
			KT_EXPECT(t, !list_empty(&lock.wait_list));
			KT_EXPECT(t, !lock_thread_done(&wt));
			mutex_unlock(&lock);
			KT_EXPECT_EQ(t, lock_thread_finish(&wt), 0);
			KT_EXPECT_EQ(t, w.ret, 0);
		} else {
			KT_EXPECT(t, lock_wait_until([&] { return lock_thread_done(&wt); }));
			KT_EXPECT_EQ(t, w.ret, -EINTR);
			KT_EXPECT(t, list_empty(&lock.wait_list));
			KT_EXPECT_EQ(t, (unsigned long)lock.owner & ~MUTEX_FLAGS, (unsigned long)current);
			mutex_unlock(&lock);
			KT_EXPECT_EQ(t, lock_thread_finish(&wt), 0);
		}
		KT_EXPECT(t, !mutex_is_locked(&lock));
	}
}

int try_from_other(void *arg) { return mutex_trylock(static_cast<struct mutex *>(arg)); }

// A held mutex refuses a try from another task and from its owner; a free
// one is taken by it.
void trylock_rules(struct ktest *t)
{
	static DEFINE_MUTEX(lock);
	struct lock_thread th;

	KT_EXPECT_EQ(t, mutex_trylock(&lock), 1);
	KT_EXPECT_EQ(t, lock.owner, (long)current);
	KT_EXPECT_EQ(t, mutex_trylock(&lock), 0);
	KT_EXPECT(t, lock_thread_start(&th, try_from_other, &lock, -1));
	KT_EXPECT_EQ(t, lock_thread_finish(&th), 0);
	mutex_unlock(&lock);
	KT_EXPECT(t, !mutex_is_locked(&lock));
}

// Only the decrement to zero takes the mutex, and returns holding it.
void dec_and_lock(struct ktest *t)
{
	static DEFINE_MUTEX(lock);
	static const struct {
		int count, result, after;
	} cases[] = {{5, 0, 4}, {2, 0, 1}, {1, 1, 0}};

	for (const auto &c : cases) {
		atomic_t count = ATOMIC_INIT(c.count);
		KT_EXPECT_EQ(t, atomic_dec_and_mutex_lock(&count, &lock), c.result);
		KT_EXPECT_EQ(t, atomic_read(&count), c.after);
		KT_EXPECT_EQ(t, mutex_is_locked(&lock), c.result == 1);
		if (c.result)
			mutex_unlock(&lock);
	}
}

// ---- Wound-wait ----

DEFINE_WW_CLASS(test_ww_class);

struct ww_pair {
	struct ww_mutex a, b;
	int younger_ret;	// the younger one's lock of a
	int younger_holds;	// the younger context holds a
	int released;		// and is about to let it go
};

// The younger context holds b and asks for a, which the older holds: it
// is told to back off at once, without waiting.
int younger_backs_off(void *arg)
{
	auto *p = static_cast<struct ww_pair *>(arg);
	struct ww_context ctx;

	ww_acquire_init(&ctx, &test_ww_class);
	if (ww_mutex_lock(&p->b, &ctx) == 0) {
		p->younger_ret = ww_mutex_lock(&p->a, &ctx);
		if (!p->younger_ret)
			ww_mutex_unlock(&p->a);
		ww_mutex_unlock(&p->b);
	}
	ww_acquire_fini(&ctx);
	return 0;
}

// A younger context holds a for a few ticks, while the older one asks for
// it: the older one waits.
int younger_holds_a(void *arg)
{
	auto *p = static_cast<struct ww_pair *>(arg);
	struct ww_context ctx;

	ww_acquire_init(&ctx, &test_ww_class);
	if (ww_mutex_lock(&p->a, &ctx) == 0) {
		__atomic_store_n(&p->younger_holds, 1, __ATOMIC_RELEASE);
		schedule_timeout_uninterruptible(5);
		__atomic_store_n(&p->released, 1, __ATOMIC_RELEASE);
		ww_mutex_unlock(&p->a);
	}
	ww_acquire_fini(&ctx);
	return 0;
}

void wound_wait(struct ktest *t)
{
	static struct ww_pair p;
	struct ww_context older;
	struct lock_thread th;

	ww_mutex_init(&p.a, &test_ww_class);
	ww_mutex_init(&p.b, &test_ww_class);

	// The same context twice on one lock.
	ww_acquire_init(&older, &test_ww_class);
	KT_EXPECT_EQ(t, ww_mutex_lock(&p.a, &older), 0);
	KT_EXPECT_EQ(t, ww_mutex_lock(&p.a, &older), -EALREADY);
	KT_EXPECT_EQ(t, older.acquired, 1);

	// A younger context meets the older holder: -EDEADLK.
	p.younger_ret = 1;
	KT_EXPECT(t, lock_thread_start(&th, younger_backs_off, &p, -1));
	KT_EXPECT_EQ(t, lock_thread_finish(&th), 0);
	KT_EXPECT_EQ(t, p.younger_ret, -EDEADLK);
	ww_mutex_unlock(&p.a);
	KT_EXPECT_EQ(t, older.acquired, 0);

	// The older context waits for the younger holder to let go.
	p.younger_holds = 0;
	p.released = 0;
	KT_EXPECT(t, lock_thread_start(&th, younger_holds_a, &p, -1));
	KT_EXPECT(t, lock_wait_until([&] { return __atomic_load_n(&p.younger_holds, __ATOMIC_ACQUIRE) == 1; }));
	KT_EXPECT_EQ(t, ww_mutex_lock(&p.b, &older), 0);
	KT_EXPECT_EQ(t, ww_mutex_lock(&p.a, &older), 0);
	KT_EXPECT_EQ(t, __atomic_load_n(&p.released, __ATOMIC_ACQUIRE), 1);
	KT_EXPECT_EQ(t, older.acquired, 2);
	ww_mutex_unlock(&p.a);
	ww_mutex_unlock(&p.b);
	ww_acquire_fini(&older);
	KT_EXPECT_EQ(t, lock_thread_finish(&th), 0);
}

} // namespace

KTEST_SUITE_IN_THREADS(mutex, "mutex",
	KTEST_CASE(contended_counter),
	KTEST_CASE(spins_while_owner_runs),
	KTEST_CASE(handoff_to_first_waiter),
	KTEST_CASE(interruptible_and_killable),
	KTEST_CASE(trylock_rules),
	KTEST_CASE(dec_and_lock),
	KTEST_CASE(wound_wait));
