// The scheduler at work on one CPU: threads that sleep and wake each other
// through completions and wait queues, the wake-up walk's exclusive budget
// and batching, bit waits and simple waits, and the might-sleep report.
#include "ktest.h"
#include "sched_fixture.h"
#include "log_capture.h"
#include <zorva/kernel.h>
#include <zorva/sched.h>
#include <zorva/completion.h>
#include <zorva/wait.h>
#include <zorva/wait_bit.h>
#include <zorva/swait.h>
#include <zorva/spinlock.h>
#include <zorva/errno.h>
#include <zorva/sprintf.h>
#include <zorva/kallsyms.h>
#include <asm/processor.h>
#include "../../kernel/sched/sched.h"

namespace {

// Runs the runnable threads until none is left runnable.
void run_until_idle(void)
{
	while (READ_ONCE(this_rq()->nr_running))
		schedule_preempt_off();
}

// --- completions and wait queues: two threads handing a token back and forth

constexpr int kRounds = 50;

struct pingpong {
	struct completion ping, pong;
	struct waitqueue_head wq;
	int turn;
	int rounds[2];
	int order_errors;
};

int ping_fn(void *arg)
{
	auto *pp = static_cast<pingpong *>(arg);
	for (int i = 0; i < kRounds; i++) {
		complete(&pp->ping);
		wait_for_completion(&pp->pong);
		if (pp->rounds[1] != i + 1)
			pp->order_errors++;
		pp->rounds[0]++;
	}
	return 0;
}

int pong_fn(void *arg)
{
	auto *pp = static_cast<pingpong *>(arg);
	for (int i = 0; i < kRounds; i++) {
		wait_for_completion(&pp->ping);
		if (pp->rounds[0] != i)
			pp->order_errors++;
		pp->rounds[1]++;
		complete(&pp->pong);
	}
	return 0;
}

void completion_ping_pong(struct ktest *t)
{
	pingpong pp = {};
	struct ktest_thread th[2];

	init_completion(&pp.ping);
	init_completion(&pp.pong);
	KT_EXPECT(t, ktest_thread_create(&th[0], "ping", ping_fn, &pp));
	KT_EXPECT(t, ktest_thread_create(&th[1], "pong", pong_fn, &pp));
	u64 switches = this_rq()->nr_switches;
	ktest_thread_start(&th[0]);
	ktest_thread_start(&th[1]);
	KT_EXPECT(t, ktest_threads_wait(th, 2));
	KT_EXPECT_EQ(t, pp.rounds[0], kRounds);
	KT_EXPECT_EQ(t, pp.rounds[1], kRounds);
	KT_EXPECT_EQ(t, pp.order_errors, 0);
	// Every round takes each thread off the CPU once: asleep, or preempted
	// at a preemption point when the tick ended its slice just before it
	// would have slept.
	for (auto &thread : th)
		KT_EXPECT(t, thread.task->nr_voluntary_switches + thread.task->nr_involuntary_switches >=
		                 (unsigned long)kRounds);
	KT_EXPECT(t, this_rq()->nr_switches - switches >= 2 * kRounds);
	KT_EXPECT_EQ(t, th[0].task->state, TASK_DEAD);
	ktest_thread_free(&th[0]);
	ktest_thread_free(&th[1]);
}

// The same through a wait queue: each thread sleeps until it is its turn.
struct turn_arg {
	pingpong *pp;
	int me;
};

int waitqueue_turn_fn(void *arg)
{
	auto *ta = static_cast<turn_arg *>(arg);
	pingpong *pp = ta->pp;
	for (int i = 0; i < kRounds; i++) {
		wait_event(pp->wq, READ_ONCE(pp->turn) == ta->me);
		pp->rounds[ta->me]++;
		if (pp->rounds[ta->me] != pp->rounds[!ta->me] + (ta->me == 0 ? 1 : 0))
			pp->order_errors++;
		WRITE_ONCE(pp->turn, !ta->me);
		wake_up(&pp->wq);
	}
	return 0;
}

void waitqueue_ping_pong(struct ktest *t)
{
	pingpong pp = {};
	turn_arg a0 = {&pp, 0}, a1 = {&pp, 1};
	void *args[2] = {&a0, &a1};

	init_waitqueue_head(&pp.wq);
	KT_EXPECT_EQ(t, ktest_run_threads("turn", waitqueue_turn_fn, args, 2), 2);
	KT_EXPECT_EQ(t, pp.rounds[0], kRounds);
	KT_EXPECT_EQ(t, pp.rounds[1], kRounds);
	KT_EXPECT_EQ(t, pp.order_errors, 0);
	KT_EXPECT(t, !waitqueue_active(&pp.wq));
}


// --- the wake-up walk, with wake functions that only record their calls ------

struct probe {
	struct wait_entry e;
	int ret;
	int calls;
	int last_flags;
};

int probe_wake(struct wait_entry *e, unsigned int mode, int wake_flags, void *key)
{
	auto *p = container_of(e, struct probe, e);
	p->calls++;
	p->last_flags = wake_flags;
	return p->ret;
}

void probe_init(struct probe *p, int ret)
{
	p->e.flags = 0;
	p->e.sleeper = nullptr;
	p->e.wake_fn = probe_wake;
	INIT_LIST_HEAD(&p->e.link);
	p->ret = ret;
	p->calls = 0;
	p->last_flags = -1;
}

void wake_walk_budget(struct ktest *t)
{
	// Entries queued in order: 'n' non-exclusive, 'x' exclusive; the
	// wake function's result; the calls expected.
	struct walk_case {
		const char *kinds;
		int rets[5];
		int nr_exclusive;
		int calls[5];
	} cases[] = {
		// Non-exclusive entries come first and all wake; one exclusive.
		{"nnxxx", {1, 1, 1, 1, 1}, 1, {1, 1, 1, 0, 0}},
		// 0 wakes every exclusive entry.
		{"nnxxx", {1, 1, 1, 1, 1}, 0, {1, 1, 1, 1, 1}},
		// A sleeper that was not woken does not use up the budget.
		{"xxx", {0, 1, 1}, 1, {1, 1, 0}},
		// Two exclusive wake-ups.
		{"xxxx", {1, 1, 1, 1}, 2, {1, 1, 0, 0}},
		// A negative result ends the walk.
		{"nnn", {1, -1, 1}, 0, {1, 1, 0}},
	};
	for (const walk_case &c : cases) {
		struct waitqueue_head wq;
		struct probe p[5];
		int n = (int)strlen(c.kinds);

		init_waitqueue_head(&wq);
		for (int i = 0; i < n; i++) {
			probe_init(&p[i], c.rets[i]);
			if (c.kinds[i] == 'x')
				add_wait_queue_exclusive(&wq, &p[i].e);
			else
				add_wait_queue(&wq, &p[i].e);
		}
		__wake_up(&wq, TASK_NORMAL, c.nr_exclusive, nullptr);
		for (int i = 0; i < n; i++) {
			if (p[i].calls != c.calls[i])
				ktest_fail(t, __FILE__, __LINE__, "%s budget %d: entry %d called %d times, expected %d",
				           c.kinds, c.nr_exclusive, i, p[i].calls, c.calls[i]);
			remove_wait_queue(&wq, &p[i].e);
		}
	}
}

// A long walk runs in batches of 65 callbacks, each under its own hold of
// the lock, and wakes every entry exactly once.
void wake_walk_batches(struct ktest *t)
{
	static struct probe p[200];
	struct waitqueue_head wq;
	struct wait_entry bookmark = {0, nullptr, nullptr, {&bookmark.link, &bookmark.link}};
	int batch_calls[8] = {}, batches = 0, before = 0;

	init_waitqueue_head(&wq);
	for (struct probe &e : p) {
		probe_init(&e, 1);
		add_wait_queue(&wq, &e.e);
	}
	do {
		unsigned long flags;
		spin_lock_irqsave(&wq.lock, flags);
		__wake_up_locked_key_bookmark(&wq, TASK_NORMAL, nullptr, &bookmark);
		spin_unlock_irqrestore(&wq.lock, flags);
		int total = 0;
		for (struct probe &e : p)
			total += e.calls;
		batch_calls[batches++] = total - before;
		before = total;
	} while ((bookmark.flags & WQ_FLAG_BOOKMARK) && batches < 8);

	KT_EXPECT_EQ(t, batches, 4);
	KT_EXPECT_EQ(t, batch_calls[0], 65);
	KT_EXPECT_EQ(t, batch_calls[1], 65);
	KT_EXPECT_EQ(t, batch_calls[2], 65);
	KT_EXPECT_EQ(t, batch_calls[3], 5);
	int once = 0;
	for (struct probe &e : p)
		once += e.calls == 1;
	KT_EXPECT_EQ(t, once, 200);
	// The bookmark left no trace in the queue.
	int queued = 0;
	struct list_head *pos;
	list_for_each(pos, &wq.waiters)
		queued++;
	KT_EXPECT_EQ(t, queued, 200);
}

// The synchronous flag goes only to a single-waiter wake-up; a null queue
// is ignored.
void wake_sync_flag(struct ktest *t)
{
	struct waitqueue_head wq;
	struct probe p[2];

	init_waitqueue_head(&wq);
	probe_init(&p[0], 0);
	probe_init(&p[1], 0);
	add_wait_queue_exclusive(&wq, &p[0].e);
	add_wait_queue_exclusive(&wq, &p[1].e);
	__wake_up_sync_key(&wq, TASK_NORMAL, 1, nullptr);
	KT_EXPECT_EQ(t, p[0].last_flags, WF_SYNC);
	__wake_up_sync_key(&wq, TASK_NORMAL, 2, nullptr);
	KT_EXPECT_EQ(t, p[0].last_flags, 0);
	__wake_up_sync_key(nullptr, TASK_NORMAL, 1, nullptr);
	remove_wait_queue(&wq, &p[0].e);
	remove_wait_queue(&wq, &p[1].e);
}

// --- preparing a wait -------------------------------------------------------------

void prepare_wait_signals(struct ktest *t)
{
	struct waitqueue_head wq;
	struct wait_entry e;

	init_waitqueue_head(&wq);
	init_wait_entry(&e, 0);

	// A pending signal ends an interruptible wait before it starts: the
	// entry is not queued and the state is left as it was.
	set_tsk_thread_flag(current, TIF_SIGPENDING);
	KT_EXPECT_EQ(t, prepare_to_wait_event(&wq, &e, TASK_INTERRUPTIBLE), -ERESTARTSYS);
	KT_EXPECT(t, list_empty(&e.link));
	KT_EXPECT_EQ(t, current->state, TASK_RUNNING);
	// ... but not a killable one, unless it is the kill signal.
	KT_EXPECT_EQ(t, prepare_to_wait_event(&wq, &e, TASK_KILLABLE), 0);
	KT_EXPECT(t, !list_empty(&e.link));
	KT_EXPECT_EQ(t, current->state, TASK_KILLABLE);
	clear_tsk_thread_flag(current, TIF_SIGPENDING);
	finish_wait(&wq, &e);
	KT_EXPECT(t, list_empty(&e.link));
	KT_EXPECT_EQ(t, current->state, TASK_RUNNING);

	// Exclusive entries go to the tail, others to the front.
	struct wait_entry x;
	init_wait_entry(&x, WQ_FLAG_EXCLUSIVE);
	KT_EXPECT_EQ(t, prepare_to_wait_event(&wq, &x, TASK_UNINTERRUPTIBLE), 0);
	KT_EXPECT_EQ(t, prepare_to_wait_event(&wq, &e, TASK_UNINTERRUPTIBLE), 0);
	KT_EXPECT(t, wq.waiters.next == &e.link);
	KT_EXPECT(t, wq.waiters.prev == &x.link);
	finish_wait(&wq, &x);
	finish_wait(&wq, &e);

	// An entry a waker already took off is finished without the lock
	// (holding it here would hang the test otherwise).
	init_wait_entry(&e, 0);
	unsigned long flags;
	spin_lock_irqsave(&wq.lock, flags);
	finish_wait(&wq, &e);
	spin_unlock_irqrestore(&wq.lock, flags);
	KT_EXPECT_EQ(t, current->state, TASK_RUNNING);
}

// A wake-up that came first makes wait_woken return at once.
void woken_before_wait(struct ktest *t)
{
	struct wait_entry e;

	init_wait_entry(&e, 0);
	e.wake_fn = woken_wake_function;
	current->state = TASK_RUNNING;
	KT_EXPECT_EQ(t, woken_wake_function(&e, TASK_NORMAL, 0, nullptr), 0);
	KT_EXPECT(t, e.flags & WQ_FLAG_WOKEN);
	KT_EXPECT_EQ(t, wait_woken(&e, TASK_INTERRUPTIBLE, 1234), 1234);
	KT_EXPECT(t, !(e.flags & WQ_FLAG_WOKEN));
	KT_EXPECT_EQ(t, current->state, TASK_RUNNING);
}

// --- exclusive and non-exclusive sleepers --------------------------------------------

struct sleepers {
	struct waitqueue_head wq;
	int woke[5];
	int arrival[5];
	int queued;
};

struct sleeper_arg {
	sleepers *s;
	int index;
	bool exclusive;
};

int sleeper_fn(void *arg)
{
	auto *a = static_cast<sleeper_arg *>(arg);
	DEFINE_WAIT(w);

	if (a->exclusive)
		prepare_to_wait_exclusive(&a->s->wq, &w, TASK_UNINTERRUPTIBLE);
	else
		prepare_to_wait(&a->s->wq, &w, TASK_UNINTERRUPTIBLE);
	a->s->arrival[a->index] = a->s->queued++;
	schedule();
	finish_wait(&a->s->wq, &w);
	a->s->woke[a->index] = 1;
	return 0;
}

void exclusive_wakeups(struct ktest *t)
{
	sleepers s = {};
	sleeper_arg args[5];
	struct ktest_thread th[5];

	init_waitqueue_head(&s.wq);
	for (int i = 0; i < 5; i++) {
		// Threads 0-2 wait exclusively, 3-4 not (and so sit in front).
		args[i] = {&s, i, i < 3};
		KT_EXPECT(t, ktest_thread_create(&th[i], "sleeper", sleeper_fn, &args[i]));
		ktest_thread_start(&th[i]);
	}
	run_until_idle();
	KT_EXPECT_EQ(t, s.queued, 5);

	// Exclusive sleepers queue at the tail in arrival order; the others in
	// front. One exclusive wake-up: every non-exclusive sleeper and the
	// first exclusive one.
	int excl_order[3];
	for (int i = 0; i < 3; i++) {
		int rank = 0;
		for (int j = 0; j < 3; j++)
			rank += s.arrival[j] < s.arrival[i];
		excl_order[rank] = i;
	}
	wake_up(&s.wq);
	run_until_idle();
	KT_EXPECT(t, s.woke[3] && s.woke[4]);
	KT_EXPECT(t, s.woke[excl_order[0]]);
	KT_EXPECT_EQ(t, s.woke[0] + s.woke[1] + s.woke[2], 1);

	wake_up_nr(&s.wq, 1);
	run_until_idle();
	KT_EXPECT(t, s.woke[excl_order[1]]);
	KT_EXPECT(t, !s.woke[excl_order[2]]);

	wake_up_all(&s.wq);
	KT_EXPECT(t, ktest_threads_wait(th, 5));
	KT_EXPECT(t, s.woke[excl_order[2]]);
	KT_EXPECT(t, !waitqueue_active(&s.wq));
	for (struct ktest_thread &x : th)
		ktest_thread_free(&x);
}

// --- bit waits ------------------------------------------------------------------------

struct bit_waiter {
	unsigned long *word;
	int bit;
	int ret;
	int returned;
};

int bit_waiter_fn(void *arg)
{
	auto *w = static_cast<bit_waiter *>(arg);
	w->ret = wait_on_bit(w->word, w->bit, TASK_UNINTERRUPTIBLE);
	w->returned = 1;
	return 0;
}

// Two words whose bit hashes to the same table slot.
bool find_sharing_words(unsigned long *words, int n, int bit, int *a, int *b)
{
	for (int i = 0; i < n; i++)
		for (int j = i + 1; j < n; j++)
			if (bit_waitqueue(&words[i], bit) == bit_waitqueue(&words[j], bit)) {
				*a = i;
				*b = j;
				return true;
			}
	return false;
}

// A sleeper on one word is not woken for another word that shares its
// slot, nor while its own bit is still set.
void bit_wait_wakes_own_word(struct ktest *t)
{
	static unsigned long words[64];
	int a, b;

	KT_EXPECT(t, find_sharing_words(words, 64, 3, &a, &b));
	set_bit(3, &words[a]);
	set_bit(3, &words[b]);
	bit_waiter wa = {&words[a], 3, -1, 0}, wb = {&words[b], 3, -1, 0};
	struct ktest_thread th[2];
	KT_EXPECT(t, ktest_thread_create(&th[0], "bitwait", bit_waiter_fn, &wa));
	KT_EXPECT(t, ktest_thread_create(&th[1], "bitwait", bit_waiter_fn, &wb));
	ktest_thread_start(&th[0]);
	ktest_thread_start(&th[1]);
	run_until_idle();

	// Word b's bit clears: only b's sleeper wakes.
	clear_bit(3, &words[b]);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	wake_up_bit(&words[b], 3);
	run_until_idle();
	KT_EXPECT_EQ(t, wb.returned, 1);
	KT_EXPECT_EQ(t, wa.returned, 0);

	// A wake-up for a's word while its bit is still set wakes nobody.
	wake_up_bit(&words[a], 3);
	run_until_idle();
	KT_EXPECT_EQ(t, wa.returned, 0);

	// A counter wait on the same address is not a bit wait.
	clear_bit(3, &words[a]);
	wake_up_atomic_t((atomic_t *)&words[a]);
	run_until_idle();
	KT_EXPECT_EQ(t, wa.returned, 0);

	wake_up_bit(&words[a], 3);
	KT_EXPECT(t, ktest_threads_wait(th, 2));
	KT_EXPECT_EQ(t, wa.ret, 0);
	KT_EXPECT_EQ(t, wb.ret, 0);
	ktest_thread_free(&th[0]);
	ktest_thread_free(&th[1]);
}

// The bit as a lock: each holder switches away inside its critical section,
// and no two are ever inside together.
struct bit_lock_state {
	unsigned long word;
	int inside;
	int overlaps;
	int entries;
};

int bit_locker_fn(void *arg)
{
	auto *st = static_cast<bit_lock_state *>(arg);
	for (int i = 0; i < 10; i++) {
		if (wait_on_bit_lock(&st->word, 0, TASK_UNINTERRUPTIBLE))
			return 1;
		if (st->inside++)
			st->overlaps++;
		st->entries++;
		yield();
		st->inside--;
		clear_bit(0, &st->word);
		__atomic_thread_fence(__ATOMIC_SEQ_CST);
		wake_up_bit(&st->word, 0);
	}
	return 0;
}

void bit_wait_lock(struct ktest *t)
{
	bit_lock_state st = {};
	void *args[3] = {&st, &st, &st};

	KT_EXPECT_EQ(t, ktest_run_threads("bitlock", bit_locker_fn, args, 3), 3);
	KT_EXPECT_EQ(t, st.entries, 30);
	KT_EXPECT_EQ(t, st.overlaps, 0);
	KT_EXPECT_EQ(t, st.word, 0);
}

// A counter wait ends when the counter reaches 0.
struct counter_state {
	atomic_t count;
	int ret;
	int returned;
};

int counter_waiter_fn(void *arg)
{
	auto *c = static_cast<counter_state *>(arg);
	c->ret = wait_on_atomic_t(&c->count, atomic_t_wait, TASK_UNINTERRUPTIBLE);
	c->returned = 1;
	return 0;
}

void counter_wait(struct ktest *t)
{
	counter_state c = {};
	struct ktest_thread th;

	atomic_set(&c.count, 2);
	KT_EXPECT(t, ktest_thread_create(&th, "cntwait", counter_waiter_fn, &c));
	ktest_thread_start(&th);
	run_until_idle();
	atomic_dec(&c.count);
	wake_up_atomic_t(&c.count);
	run_until_idle();
	KT_EXPECT_EQ(t, c.returned, 0);
	atomic_dec(&c.count);
	wake_up_atomic_t(&c.count);
	KT_EXPECT(t, ktest_threads_wait(&th, 1));
	KT_EXPECT_EQ(t, c.ret, 0);
	ktest_thread_free(&th);
}

// A timed bit wait whose deadline has passed gives up without sleeping.
void bit_wait_deadline_passed(struct ktest *t)
{
	unsigned long word = 1;

	KT_EXPECT_EQ(t, out_of_line_wait_on_bit_timeout(&word, 0, bit_wait_timeout, TASK_UNINTERRUPTIBLE, 0),
	             -EAGAIN);
	KT_EXPECT_EQ(t, current->state, TASK_RUNNING);
	word = 0;
	KT_EXPECT_EQ(t, out_of_line_wait_on_bit_timeout(&word, 0, bit_wait_timeout, TASK_UNINTERRUPTIBLE, 0),
	             0);
}

// --- simple waits: the most recent sleeper is woken first ------------------------------

struct swait_state {
	struct swait_queue_head q;
	int order[3];
	int woken;
};

struct swait_arg {
	swait_state *st;
	int index;
};

int swaiter_fn(void *arg)
{
	auto *a = static_cast<swait_arg *>(arg);
	struct swait_entry e;

	init_swait_entry(&e);
	prepare_to_swait(&a->st->q, &e, TASK_UNINTERRUPTIBLE);
	a->st->order[a->index] = -1;
	schedule();
	finish_swait(&a->st->q, &e);
	a->st->order[a->index] = a->st->woken++;
	return 0;
}

void swait_lifo(struct ktest *t)
{
	swait_state st = {};
	swait_arg args[3];
	struct ktest_thread th[3];
	int queued_order[3], n = 0;

	init_swait_queue_head(&st.q);
	for (int i = 0; i < 3; i++) {
		args[i] = {&st, i};
		KT_EXPECT(t, ktest_thread_create(&th[i], "swait", swaiter_fn, &args[i]));
		ktest_thread_start(&th[i]);
		run_until_idle();
		queued_order[n++] = i;
	}
	for (int i = 0; i < 3; i++) {
		swake_up(&st.q);
		run_until_idle();
	}
	KT_EXPECT(t, ktest_threads_wait(th, 3));
	// Queued A, B, C: woken C, B, A.
	KT_EXPECT_EQ(t, st.order[queued_order[2]], 0);
	KT_EXPECT_EQ(t, st.order[queued_order[1]], 1);
	KT_EXPECT_EQ(t, st.order[queued_order[0]], 2);
	swake_up_all(&st.q);
	for (struct ktest_thread &x : th)
		ktest_thread_free(&x);
}

// --- completions --------------------------------------------------------------------------

struct completion_counts {
	struct completion done;
	int returned;
};

int completion_waiter_fn(void *arg)
{
	auto *c = static_cast<completion_counts *>(arg);
	wait_for_completion(&c->done);
	c->returned++;
	return 0;
}

void completion_counting(struct ktest *t)
{
	completion_counts c = {};
	struct ktest_thread th[3];

	init_completion(&c.done);
	KT_EXPECT(t, !completion_done(&c.done));
	// Two posts before anyone waits: two waits return at once, the third
	// sleeps.
	complete(&c.done);
	complete(&c.done);
	KT_EXPECT(t, completion_done(&c.done));
	for (struct ktest_thread &x : th) {
		KT_EXPECT(t, ktest_thread_create(&x, "cwait", completion_waiter_fn, &c));
		ktest_thread_start(&x);
	}
	run_until_idle();
	KT_EXPECT_EQ(t, c.returned, 2);
	KT_EXPECT_EQ(t, c.done.done_count, 0);
	KT_EXPECT(t, !try_wait_for_completion(&c.done));
	complete(&c.done);
	KT_EXPECT(t, ktest_threads_wait(th, 3));
	KT_EXPECT_EQ(t, c.returned, 3);
	for (struct ktest_thread &x : th)
		ktest_thread_free(&x);

	// After complete_all every wait returns at once and the count stays.
	complete_all(&c.done);
	KT_EXPECT(t, try_wait_for_completion(&c.done));
	KT_EXPECT(t, try_wait_for_completion(&c.done));
	complete(&c.done);
	KT_EXPECT_EQ(t, c.done.done_count, 0xffffffffU);
	void *args[2] = {&c, &c};
	KT_EXPECT_EQ(t, ktest_run_threads("call", completion_waiter_fn, args, 2), 2);
	KT_EXPECT_EQ(t, c.done.done_count, 0xffffffffU);
	reinit_completion(&c.done);
	KT_EXPECT(t, !completion_done(&c.done));
}

// --- the sleep checks' reports ---------------------------------------------------------------

struct report_state {
	struct completion posted;
	spinlock_t lock;
};

// Sleeping with a spinlock held (the completion is posted, so the wait
// itself returns at once).
int sleep_in_atomic_fn(void *arg)
{
	auto *st = static_cast<report_state *>(arg);
	spin_lock(&st->lock);
	wait_for_completion(&st->posted);
	spin_unlock(&st->lock);
	return 0;
}

void might_sleep_report(struct ktest *t)
{
	report_state st;
	struct ktest_thread th;
	char line[160];

	init_completion(&st.posted);
	spin_lock_init(&st.lock);
	complete(&st.posted);
	KT_EXPECT(t, ktest_thread_create(&th, "atomicsleep", sleep_in_atomic_fn, &st));
	ktest_log::start();
	ktest_thread_start(&th);
	KT_EXPECT(t, ktest_threads_wait(&th, 1));
	ktest_log::stop();

	KT_EXPECT(t, ktest_log::contains(
	                 "] BUG: sleeping function called from invalid context at kernel/sched/completion:107\n"));
	snprintf(line, sizeof(line), "] in_atomic(): 1, irqs_disabled(): 0, pid: %d, name: atomicsleep\n",
	         th.task->pid);
	KT_EXPECT(t, ktest_log::contains(line));
	KT_EXPECT(t, ktest_log::contains("Call trace:"));
	ktest_thread_free(&th);
}

// Calling the switch with a spinlock held.
int schedule_in_atomic_fn(void *arg)
{
	auto *st = static_cast<report_state *>(arg);
	spin_lock(&st->lock);
	schedule();
	// The report forced the count to the switch's own level: give the
	// lock its level back.
	preempt_count_add(1);
	spin_unlock(&st->lock);
	return 0;
}

// Blocking while the task is in a sleeping state is reported with where
// that state was set.
int blocking_in_sleep_state_fn(void *arg)
{
	set_current_state(TASK_UNINTERRUPTIBLE);
	might_sleep();
	__set_current_state(TASK_RUNNING);
	return 0;
}

void blocking_state_report(struct ktest *t)
{
	struct ktest_thread th;

	KT_EXPECT(t, ktest_thread_create(&th, "statesleep", blocking_in_sleep_state_fn, nullptr));
	ktest_log::start();
	ktest_thread_start(&th);
	KT_EXPECT(t, ktest_threads_wait(&th, 1));
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("do not call blocking ops when !TASK_RUNNING; state=2 set at [<"));
	ktest_thread_free(&th);
}

void atomic_schedule_report(struct ktest *t)
{
	report_state st;
	struct ktest_thread th;
	char line[96];

	spin_lock_init(&st.lock);
	KT_EXPECT(t, ktest_thread_create(&th, "atomicsched", schedule_in_atomic_fn, &st));
	ktest_log::start();
	ktest_thread_start(&th);
	KT_EXPECT(t, ktest_threads_wait(&th, 1));
	ktest_log::stop();
	snprintf(line, sizeof(line), "] BUG: scheduling while atomic: atomicsched/%d/0x00000002\n", th.task->pid);
	KT_EXPECT(t, ktest_log::contains(line));
	KT_EXPECT_EQ(t, th.result, 0);
	ktest_thread_free(&th);
}
// --- deferred wake queues ----------------------------------------------------------

int wake_q_sleeper_fn(void *arg)
{
	auto *woke = static_cast<int *>(arg);
	set_current_state(TASK_UNINTERRUPTIBLE);
	schedule();
	(*woke)++;
	return 0;
}

// A task belongs to one wake queue at a time: appending it again, to the
// same or another queue, does nothing.
void wake_queue_claims_once(struct ktest *t)
{
	int woke = 0;
	struct ktest_thread th;
	DEFINE_WAKE_Q(q1);
	DEFINE_WAKE_Q(q2);

	KT_EXPECT(t, ktest_thread_create(&th, "wakeq", wake_q_sleeper_fn, &woke));
	ktest_thread_start(&th);
	run_until_idle();
	wake_q_append(&q1, th.task);
	wake_q_append(&q1, th.task);
	wake_q_append(&q2, th.task);
	KT_EXPECT(t, q2.first == WAKE_Q_TAIL);
	KT_EXPECT(t, q1.first == &th.task->wake_q);
	KT_EXPECT(t, th.task->wake_q.next == WAKE_Q_TAIL);
	wake_q_wake_all(&q1);
	KT_EXPECT(t, th.task->wake_q.next == nullptr);
	KT_EXPECT(t, ktest_threads_wait(&th, 1));
	KT_EXPECT_EQ(t, woke, 1);
	ktest_thread_free(&th);
}

// --- what a new task inherits ------------------------------------------------------------

void fork_resets_inheritance(struct ktest *t)
{
	// The parent's unboosted priority, the child's copied policy and
	// static priority, its reset flag; what fork leaves.
	struct fork_case {
		int parent_normal_prio;
		int policy;
		int static_prio;
		bool reset;
		int ret;
		int want_policy, want_static, want_prio;
		bool want_rt;
	} cases[] = {
		// A real-time parent with reset-on-fork forks a nice-0 normal task.
		{49, SCHED_FIFO, 120, true, 0, SCHED_NORMAL, 120, 120, false},
		// Without the flag the child stays real-time.
		{49, SCHED_FIFO, 120, false, 0, SCHED_FIFO, 120, 49, true},
		// Negative nice is reset, positive nice is kept.
		{115, SCHED_NORMAL, 115, true, 0, SCHED_NORMAL, 120, 120, false},
		{125, SCHED_NORMAL, 125, true, 0, SCHED_NORMAL, 125, 125, false},
		// The idle policy stays.
		{125, SCHED_IDLE, 125, true, 0, SCHED_IDLE, 125, 125, false},
		// A deadline parent forks only with the flag.
		{-1, SCHED_DEADLINE, 120, false, -EAGAIN, SCHED_DEADLINE, 120, -1, false},
		{-1, SCHED_DEADLINE, 120, true, 0, SCHED_NORMAL, 120, 120, false},
	};
	struct task_struct *parent = current;
	int saved_normal = parent->normal_prio;

	for (const fork_case &c : cases) {
		struct ktest_thread th;
		KT_EXPECT(t, ktest_thread_create(&th, "forked", nullptr, nullptr));
		struct task_struct *p = th.task;
		p->policy = c.policy;
		p->static_prio = c.static_prio;
		p->normal_prio = c.parent_normal_prio;
		p->sched_reset_on_fork = c.reset;
		sched_set_load_weight(p);
		parent->normal_prio = c.parent_normal_prio;
		int ret = sched_fork_task(0, p);
		parent->normal_prio = saved_normal;
		if (ret != c.ret || (!ret && (p->policy != c.want_policy || p->static_prio != c.want_static ||
		                             p->prio != c.want_prio || p->sched_reset_on_fork ||
		                             (p->sched_class == &sched_class_rt) != c.want_rt)))
			ktest_fail(t, __FILE__, __LINE__,
			           "policy %d prio %d reset %d: ret %d, policy %d static %d prio %d reset %d", c.policy,
			           c.parent_normal_prio, c.reset, ret, p->policy, p->static_prio, p->prio,
			           p->sched_reset_on_fork);
		if (!ret) {
			KT_EXPECT_EQ(t, p->state, TASK_NEW);
			KT_EXPECT_EQ(t, p->preempt_count, 2);
			if (c.want_policy == SCHED_IDLE)
				KT_EXPECT_EQ(t, p->se.load.weight, 3072);
		}
		ktest_thread_free(&th);
	}
}

// --- the stop class ---------------------------------------------------------------------

struct stop_order {
	int order[2];
	int next;
};

struct stop_arg {
	stop_order *st;
	int index;
};

int stop_order_fn(void *arg)
{
	auto *a = static_cast<stop_arg *>(arg);
	a->st->order[a->index] = a->st->next++;
	return 0;
}

// A CPU's stop task runs before any other runnable task.
void stop_task_runs_first(struct ktest *t)
{
	stop_order st = {};
	stop_arg args[2] = {{&st, 0}, {&st, 1}};
	struct ktest_thread th[2];
	struct rq *rq = this_rq();

	KT_EXPECT(t, ktest_thread_create(&th[0], "fair", stop_order_fn, &args[0]));
	KT_EXPECT(t, ktest_thread_create(&th[1], "stopper", stop_order_fn, &args[1]));
	th[1].task->sched_class = &sched_class_stop;
	rq->stop = th[1].task;
	ktest_thread_start(&th[0]);
	ktest_thread_start(&th[1]);
	KT_EXPECT(t, ktest_threads_wait(th, 2));
	rq->stop = nullptr;
	KT_EXPECT_EQ(t, st.order[1], 0);
	KT_EXPECT_EQ(t, st.order[0], 1);
	ktest_thread_free(&th[0]);
	ktest_thread_free(&th[1]);
}

// --- preemption notifiers ----------------------------------------------------------------

struct notifier_counts {
	struct preempt_notifier notifier;
	struct completion ping, pong;
	int outs;
	int ins;
};

void count_sched_in(struct preempt_notifier *n, int cpu)
{
	container_of(n, struct notifier_counts, notifier)->ins++;
}

void count_sched_out(struct preempt_notifier *n, struct task_struct *next)
{
	container_of(n, struct notifier_counts, notifier)->outs++;
}

struct preempt_ops counting_ops = {count_sched_in, count_sched_out};

constexpr int kNotifierRounds = 3;

// Hands a token to the partner and sleeps until it comes back, so that each
// round switches this task out and in at least once (a yield need not
// switch: the fair class may pick the yielding task again).
int notified_fn(void *arg)
{
	auto *c = static_cast<notifier_counts *>(arg);
	preempt_notifier_init(&c->notifier, &counting_ops);
	preempt_notifier_register(&c->notifier);
	for (int i = 0; i < kNotifierRounds; i++) {
		complete(&c->ping);
		wait_for_completion(&c->pong);
	}
	preempt_notifier_unregister(&c->notifier);
	return 0;
}

int partner_fn(void *arg)
{
	auto *c = static_cast<notifier_counts *>(arg);
	for (int i = 0; i < kNotifierRounds; i++) {
		wait_for_completion(&c->ping);
		complete(&c->pong);
	}
	return 0;
}

// A task's notifiers hear each of its switches out and in, until it
// unregisters them.
void preempt_notifiers_follow_switches(struct ktest *t)
{
	notifier_counts c = {};
	struct ktest_thread th[2];

	init_completion(&c.ping);
	init_completion(&c.pong);
	preempt_notifier_inc();
	KT_EXPECT(t, ktest_thread_create(&th[0], "notified", notified_fn, &c));
	KT_EXPECT(t, ktest_thread_create(&th[1], "partner", partner_fn, &c));
	ktest_thread_start(&th[0]);
	ktest_thread_start(&th[1]);
	KT_EXPECT(t, ktest_threads_wait(th, 2));
	preempt_notifier_dec();
	// Each round slept once (a tick's preemption can stand in for a
	// sleep, and adds its own pair); every switch out had its switch in.
	KT_EXPECT(t, c.outs >= kNotifierRounds);
	KT_EXPECT_EQ(t, c.ins, c.outs);
	ktest_thread_free(&th[0]);
	ktest_thread_free(&th[1]);
}

} // namespace

// A thread that sleeps in a completion: its wait channel is here, not in
// the scheduler.
extern "C" noinline int ktest_wchan_sleeper(void *arg)
{
	wait_for_completion(static_cast<struct completion *>(arg));
	return 0;
}

namespace {

void wait_channel(struct ktest *t)
{
	struct completion done;
	struct ktest_thread th;
	char sym[KSYM_SYMBOL_LEN];

	init_completion(&done);
	KT_EXPECT(t, ktest_thread_create(&th, "wchan", ktest_wchan_sleeper, &done));
	ktest_thread_start(&th);
	run_until_idle();
	unsigned long where = arm64_task_wait_address(th.task);
	sprint_symbol(sym, where);
	KT_EXPECT(t, !strncmp(sym, "ktest_wchan_sleeper+", 20));
	KT_EXPECT_EQ(t, arm64_task_wait_address(current), 0);
	complete(&done);
	KT_EXPECT(t, ktest_threads_wait(&th, 1));
	ktest_thread_free(&th);
}

} // namespace

KTEST_SUITE(sched_sleep, "sched.sleep", KTEST_CASE(completion_ping_pong),
            KTEST_CASE(waitqueue_ping_pong), KTEST_CASE(exclusive_wakeups));
KTEST_SUITE(sched_waitqueue, "sched.waitqueue", KTEST_CASE(wake_walk_budget),
            KTEST_CASE(wake_walk_batches), KTEST_CASE(wake_sync_flag), KTEST_CASE(prepare_wait_signals),
            KTEST_CASE(woken_before_wait));
KTEST_SUITE(sched_bitwait, "sched.bitwait", KTEST_CASE(bit_wait_wakes_own_word), KTEST_CASE(bit_wait_lock),
            KTEST_CASE(counter_wait), KTEST_CASE(bit_wait_deadline_passed), KTEST_CASE(swait_lifo));
KTEST_SUITE(sched_completion, "sched.completion", KTEST_CASE(completion_counting));
KTEST_SUITE(sched_reports, "sched.reports", KTEST_CASE(might_sleep_report), KTEST_CASE(blocking_state_report),
            KTEST_CASE(atomic_schedule_report));
KTEST_SUITE(sched_tasks, "sched.tasks", KTEST_CASE(wait_channel), KTEST_CASE(wake_queue_claims_once),
            KTEST_CASE(fork_resets_inheritance), KTEST_CASE(stop_task_runs_first),
            KTEST_CASE(preempt_notifiers_follow_switches));
