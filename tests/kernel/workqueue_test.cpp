// Workqueues on the running kernel: items on bound and floating workqueues
// run by kworker threads and are flushed, cancelled, ordered, limited and
// drained; a worker that blocks hands over to another; floating pools are
// shared by attributes; freezing holds freezable work back; asynchronous
// calls keep their cookie order. Each case sleeps, so it runs in a thread
// of its own.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/sprintf.h>
#include <zorva/workqueue.h>
#include <zorva/async.h>
#include <zorva/completion.h>
#include <zorva/kthread.h>
#include <zorva/sched.h>
#include <zorva/slab.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/string.h>
#include <zorva/cpumask.h>
#include <zorva/irq_work.h>
#include <zorva/cpuhotplug.h>
#include <zorva/mmzone.h>
#include <zorva/topology.h>
#include <zorva/task.h>
#include <zorva/jiffies.h>
#include "../../kernel/workqueue/wq_internal.h"

namespace {

// A work item with what its runs saw.
struct probe {
	struct work_item work;
	int runs;
	char comm[TASK_COMM_LEN];
	struct task_struct *task;
	struct completion *started; // completed when a run starts (optional)
	struct completion *gate;    // a run waits for it (optional)
	int requeue;                // runs left that queue the item again
	struct workqueue *wq;
	int *order;                 // appends its id here (optional)
	int *order_len;
	int id;
	unsigned int cpu;
};

void probe_fn(struct work_item *work)
{
	struct probe *p = container_of(work, struct probe, work);
	p->runs++;
	p->cpu = smp_processor_id();
	memcpy(p->comm, current->comm, sizeof(p->comm));
	p->task = current;
	if (p->order)
		p->order[(*p->order_len)++] = p->id;
	if (p->started)
		complete(p->started);
	if (p->gate)
		wait_for_completion(p->gate);
	if (p->requeue > 0) {
		p->requeue--;
		queue_work(p->wq, work);
	}
}

void probe_init(struct probe *p)
{
	memset(p, 0, sizeof(*p));
	INIT_WORK_ONSTACK(&p->work, probe_fn);
}

using body_fn = int (*)(struct ktest *t);

struct body_run {
	struct ktest *t;
	body_fn body;
};

int body_entry(void *arg)
{
	auto *run = static_cast<struct body_run *>(arg);
	return run->body(run->t);
}

void in_thread(struct ktest *t, body_fn body)
{
	struct body_run run = {t, body};
	KT_EXPECT_EQ(t, ktest_run_in_thread(body_entry, &run), 0);
}

// Sleeps one tick, so that every other runnable task gets the CPU.
void settle(void)
{
	set_current_state(TASK_UNINTERRUPTIBLE);
	schedule_timeout(1);
}

// Waits (up to 10 s) until another task has brought `cond` about.
#define WAIT_UNTIL(t, cond)                                                    \
	do {                                                                       \
		for (int __i = 0; __i < 1000 && !(cond); __i++)                        \
			settle();                                                          \
		KT_EXPECT(t, cond);                                                    \
	} while (0)

// Flushers that have entered flush_workqueue (wq->mutex held).
int flushers_in(struct workqueue *wq)
{
	int n = wq->flush_leader ? 1 : 0;
	struct list_head *pos;
	list_for_each(pos, &wq->flush_queue)
		n++;
	list_for_each(pos, &wq->flush_overflow)
		n++;
	return n;
}

int flushers_waiting(struct workqueue *wq)
{
	mutex_lock(&wq->mutex);
	int n = flushers_in(wq);
	mutex_unlock(&wq->mutex);
	return n;
}

bool sleeping(struct task_struct *task) { return READ_ONCE(task->state) == TASK_UNINTERRUPTIBLE; }

// A kernel thread running fn(arg) to the end; started at once.
struct helper {
	struct task_struct *task;
	int (*fn)(void *);
	void *arg;
	struct completion done;
};

int helper_entry(void *arg)
{
	auto *h = static_cast<struct helper *>(arg);
	h->fn(h->arg);
	complete(&h->done);
	while (!kthread_should_stop()) {
		set_current_state(TASK_INTERRUPTIBLE);
		if (kthread_should_stop())
			break;
		schedule();
	}
	__set_current_state(TASK_RUNNING);
	return 0;
}

bool helper_start(struct helper *h, const char *name, int (*fn)(void *), void *arg)
{
	h->fn = fn;
	h->arg = arg;
	init_completion(&h->done);
	h->task = kthread_create_on_node(helper_entry, h, NUMA_NO_NODE, "%s", name);
	if (IS_ERR(h->task))
		return false;
	wake_up_process(h->task);
	return true;
}

void helper_finish(struct helper *h)
{
	wait_for_completion(&h->done);
	kthread_stop(h->task);
}

// Destroys a floating workqueue and waits for the release of its
// pool-workqueues on system_wq: two releases at once would meet on
// wq_pool_mutex, whose waiters spin while its holder sleeps.
void destroy_floating(struct workqueue *wq)
{
	destroy_workqueue(wq);
	flush_workqueue(system_wq);
}

bool starts_with(const char *s, const char *prefix) { return !strncmp(s, prefix, strlen(prefix)); }

// ---- Queueing and flushing ----

int queue_and_flush_body(struct ktest *t)
{
	struct {
		struct workqueue *wq;
		const char *prefix;
	} cases[] = {
		{system_wq, "kworker/0:"},
		{system_highpri_wq, "kworker/0:"},
		{system_unbound_wq, "kworker/u"},
	};
	for (auto &c : cases) {
		struct probe p;
		probe_init(&p);
		KT_EXPECT(t, queue_work_on(0, c.wq, &p.work));
		// Still pending: a second queueing changes nothing.
		KT_EXPECT(t, !queue_work_on(0, c.wq, &p.work));
		KT_EXPECT(t, work_busy(&p.work) & WORK_STATE_PENDING);
		KT_EXPECT(t, flush_work(&p.work));
		KT_EXPECT_EQ(t, p.runs, 1);
		KT_EXPECT(t, starts_with(p.comm, c.prefix));
		KT_EXPECT(t, !work_pending(&p.work));
		KT_EXPECT_EQ(t, work_busy(&p.work), 0);
		// Idle: nothing to wait for.
		KT_EXPECT(t, !flush_work(&p.work));
	}
	// The high-priority pool's workers are named with "H".
	struct probe hp;
	probe_init(&hp);
	queue_work_on(0, system_highpri_wq, &hp.work);
	flush_work(&hp.work);
	size_t len = strlen(hp.comm);
	KT_EXPECT(t, len && hp.comm[len - 1] == 'H');
	return 0;
}

void queue_and_flush(struct ktest *t) { in_thread(t, queue_and_flush_body); }

// With a limit of 1 the second item waits inactive until the first is done.
int limit_body(struct ktest *t)
{
	struct workqueue *wq = alloc_workqueue("wqt_limit", 0, 1);
	KT_EXPECT(t, wq);
	if (!wq)
		return 0;
	DECLARE_COMPLETION_ONSTACK(started);
	DECLARE_COMPLETION_ONSTACK(gate);
	int order[4], len = 0;
	struct probe a, b;
	probe_init(&a);
	probe_init(&b);
	a.started = &started;
	a.gate = &gate;
	a.order = b.order = order;
	a.order_len = b.order_len = &len;
	a.id = 1;
	b.id = 2;

	queue_work_on(0, wq, &a.work);
	queue_work_on(0, wq, &b.work);
	wait_for_completion(&started);
	settle();
	KT_EXPECT_EQ(t, b.runs, 0);
	KT_EXPECT(t, workqueue_congested(0, wq));
	KT_EXPECT(t, work_data(&b.work) & WORK_DATA_INACTIVE);
	complete(&gate);
	flush_work(&b.work);
	KT_EXPECT_EQ(t, len, 2);
	KT_EXPECT(t, order[0] == 1 && order[1] == 2);
	KT_EXPECT(t, !workqueue_congested(0, wq));
	destroy_workqueue(wq);
	return 0;
}

void limit_and_inactive(struct ktest *t) { in_thread(t, limit_body); }

// A worker that blocks inside an item lets an idle worker of the same pool
// run the next one.
int handover_body(struct ktest *t)
{
	DECLARE_COMPLETION_ONSTACK(gate);
	struct probe a, b;
	probe_init(&a);
	probe_init(&b);
	a.gate = &gate;
	// b opens a's gate: both finish only if b runs while a blocks.
	b.started = &gate;
	queue_work_on(0, system_wq, &a.work);
	queue_work_on(0, system_wq, &b.work);
	KT_EXPECT(t, flush_work(&a.work));
	flush_work(&b.work);
	KT_EXPECT_EQ(t, a.runs, 1);
	KT_EXPECT_EQ(t, b.runs, 1);
	KT_EXPECT(t, a.task != b.task);
	return 0;
}

void blocked_worker_hands_over(struct ktest *t) { in_thread(t, handover_body); }

// ---- Flushing a workqueue ----

struct flusher_arg {
	struct workqueue *wq;
	int *returned;
};

int flusher_fn(void *arg)
{
	auto *f = static_cast<struct flusher_arg *>(arg);
	flush_workqueue(f->wq);
	__atomic_fetch_add(f->returned, 1, __ATOMIC_SEQ_CST);
	return 0;
}

// Fifteen flushers on a busy workqueue: more than there are colours, so the
// last waits on the overflow list; none returns before the busy item ends,
// all return after.
int many_flushers_body(struct ktest *t)
{
	constexpr int kFlushers = 15;
	struct workqueue *wq = alloc_workqueue("wqt_flush", 0, 0);
	KT_EXPECT(t, wq);
	if (!wq)
		return 0;
	DECLARE_COMPLETION_ONSTACK(started);
	DECLARE_COMPLETION_ONSTACK(gate);
	struct probe busy;
	probe_init(&busy);
	busy.started = &started;
	busy.gate = &gate;
	queue_work_on(0, wq, &busy.work);
	wait_for_completion(&started);

	// An empty flush of another workqueue returns at once.
	struct workqueue *empty = alloc_workqueue("wqt_empty", 0, 0);
	flush_workqueue(empty);
	KT_EXPECT_EQ(t, empty->flushing_color, empty->cur_color);
	destroy_workqueue(empty);

	int returned = 0;
	struct flusher_arg arg = {wq, &returned};
	auto *helpers = (struct helper *)kzalloc(sizeof(struct helper) * kFlushers, GFP_KERNEL);
	for (int i = 0; i < kFlushers; i++) {
		KT_EXPECT(t, helper_start(&helpers[i], "wqt_flusher", flusher_fn, &arg));
		WAIT_UNTIL(t, flushers_waiting(wq) == i + 1);
	}
	KT_EXPECT_EQ(t, READ_ONCE(returned), 0);
	KT_EXPECT(t, !list_empty(&wq->flush_overflow));
	complete(&gate);
	for (int i = 0; i < kFlushers; i++)
		helper_finish(&helpers[i]);
	KT_EXPECT_EQ(t, READ_ONCE(returned), kFlushers);
	KT_EXPECT(t, !wq->flush_leader);
	KT_EXPECT_EQ(t, wq->flushing_color, wq->cur_color);
	kfree(helpers);
	destroy_workqueue(wq);
	return 0;
}

void many_flushers(struct ktest *t) { in_thread(t, many_flushers_body); }

// flush_work waits for the item itself, not for what is queued behind it;
// for a running item queued again, for the queued instance too.
struct flush_item_arg {
	struct probe *target;
	struct probe *behind;
	bool behind_done;
	bool waited;
};

int flush_item_fn(void *arg)
{
	auto *f = static_cast<struct flush_item_arg *>(arg);
	f->waited = flush_work(&f->target->work);
	f->behind_done = f->behind->runs && !f->behind->gate;
	return 0;
}

int flush_item_body(struct ktest *t)
{
	struct workqueue *wq = alloc_workqueue("wqt_fwork", 0, 1);
	DECLARE_COMPLETION_ONSTACK(started);
	DECLARE_COMPLETION_ONSTACK(gate_a);
	DECLARE_COMPLETION_ONSTACK(gate_c);
	struct probe a, b, c;
	probe_init(&a);
	probe_init(&b);
	probe_init(&c);
	a.started = &started;
	a.gate = &gate_a;
	c.gate = &gate_c;
	queue_work_on(0, wq, &a.work);
	queue_work_on(0, wq, &b.work);
	queue_work_on(0, wq, &c.work);
	wait_for_completion(&started);

	struct flush_item_arg arg = {&b, &c, false, false};
	struct helper h;
	helper_start(&h, "wqt_fitem", flush_item_fn, &arg);
	// The barrier is linked behind b.
	WAIT_UNTIL(t, work_data(&b.work) & WORK_DATA_LINKED);
	KT_EXPECT(t, !completion_done(&h.done));
	complete(&gate_a);
	wait_for_completion(&h.done);
	KT_EXPECT(t, arg.waited);
	KT_EXPECT_EQ(t, b.runs, 1);
	// c waits on its gate: the flush of b did not wait for it.
	KT_EXPECT(t, !arg.behind_done);
	complete(&gate_c);
	kthread_stop(h.task);
	flush_workqueue(wq);
	KT_EXPECT_EQ(t, c.runs, 1);

	// Running and queued again: the flush covers both runs.
	DECLARE_COMPLETION_ONSTACK(started2);
	DECLARE_COMPLETION_ONSTACK(gate2);
	struct probe r;
	probe_init(&r);
	r.started = &started2;
	r.gate = &gate2;
	queue_work_on(0, wq, &r.work);
	wait_for_completion(&started2);
	r.started = nullptr;
	KT_EXPECT(t, queue_work_on(0, wq, &r.work));
	struct probe none;
	probe_init(&none);
	struct flush_item_arg arg2 = {&r, &none, false, false};
	helper_start(&h, "wqt_fitem2", flush_item_fn, &arg2);
	WAIT_UNTIL(t, work_data(&r.work) & WORK_DATA_LINKED);
	complete_all(&gate2);
	wait_for_completion(&h.done);
	KT_EXPECT(t, arg2.waited);
	KT_EXPECT_EQ(t, r.runs, 2);
	kthread_stop(h.task);
	destroy_workqueue(wq);
	return 0;
}

void flush_one_item(struct ktest *t) { in_thread(t, flush_item_body); }

// ---- Cancelling ----

int cancel_body(struct ktest *t)
{
	struct workqueue *wq = alloc_workqueue("wqt_cancel", 0, 1);
	DECLARE_COMPLETION_ONSTACK(started);
	DECLARE_COMPLETION_ONSTACK(gate);
	struct probe blocker, queued;
	probe_init(&blocker);
	probe_init(&queued);
	blocker.started = &started;
	blocker.gate = &gate;

	// Idle: nothing to take back.
	KT_EXPECT(t, !cancel_work_sync(&queued.work));

	// Pending behind a blocker (inactive): taken back, never runs.
	queue_work_on(0, wq, &blocker.work);
	queue_work_on(0, wq, &queued.work);
	wait_for_completion(&started);
	KT_EXPECT(t, cancel_work_sync(&queued.work));
	KT_EXPECT(t, !work_pending(&queued.work));
	// Asynchronous cancel of an idle item.
	KT_EXPECT(t, !work_cancel_async(&queued.work));
	complete(&gate);
	flush_workqueue(wq);
	KT_EXPECT_EQ(t, queued.runs, 0);
	// Its accounting is gone with it.
	struct pool_workqueue *pwq = per_cpu_ptr(wq->percpu_pwqs, 0);
	KT_EXPECT_EQ(t, pwq->active, 0);
	KT_EXPECT(t, list_empty(&pwq->inactive_list));

	// An item that requeues itself from its function ends idle.
	struct probe self;
	probe_init(&self);
	self.wq = wq;
	self.requeue = 1000000;
	queue_work_on(0, wq, &self.work);
	WAIT_UNTIL(t, READ_ONCE(self.runs) > 2);
	cancel_work_sync(&self.work);
	int runs = self.runs;
	KT_EXPECT(t, runs > 0);
	KT_EXPECT(t, !work_pending(&self.work));
	settle();
	flush_workqueue(wq);
	KT_EXPECT_EQ(t, self.runs, runs);
	destroy_workqueue(wq);
	return 0;
}

void cancel_pending_and_requeueing(struct ktest *t) { in_thread(t, cancel_body); }

struct canceller_arg {
	struct work_item *work;
	bool result;
};

int canceller_fn(void *arg)
{
	auto *c = static_cast<struct canceller_arg *>(arg);
	c->result = cancel_work_sync(c->work);
	return 0;
}

// Two cancellers of one item: the second sleeps until the first is done
// and then finds the item idle.
int two_cancellers_body(struct ktest *t)
{
	struct workqueue *wq = alloc_workqueue("wqt_cancel2", 0, 0);
	DECLARE_COMPLETION_ONSTACK(started);
	DECLARE_COMPLETION_ONSTACK(gate);
	struct probe p;
	probe_init(&p);
	p.started = &started;
	p.gate = &gate;
	queue_work_on(0, wq, &p.work);
	wait_for_completion(&started);
	p.started = nullptr;
	// Running and queued again.
	queue_work_on(0, wq, &p.work);

	struct canceller_arg first = {&p.work, false}, second = {&p.work, true};
	struct helper h1, h2;
	helper_start(&h1, "wqt_cancel_a", canceller_fn, &first);
	WAIT_UNTIL(t, wq::work_data_is_canceling(work_data(&p.work)) && sleeping(h1.task));
	helper_start(&h2, "wqt_cancel_b", canceller_fn, &second);
	WAIT_UNTIL(t, sleeping(h2.task));
	KT_EXPECT(t, !completion_done(&h1.done));
	KT_EXPECT(t, !completion_done(&h2.done));
	complete_all(&gate);
	helper_finish(&h1);
	helper_finish(&h2);
	KT_EXPECT(t, first.result);
	KT_EXPECT(t, !second.result);
	KT_EXPECT_EQ(t, p.runs, 1);
	destroy_workqueue(wq);
	return 0;
}

void two_cancellers(struct ktest *t) { in_thread(t, two_cancellers_body); }

// ---- Ordered workqueues, limits, draining ----

int ordered_body(struct ktest *t)
{
	struct workqueue *wq = alloc_ordered_workqueue("wqt_ordered", 0);
	KT_EXPECT(t, wq);
	if (!wq)
		return 0;
	KT_EXPECT(t, wq->flags & WQ_STATE_ORDERED);
	DECLARE_COMPLETION_ONSTACK(started);
	DECLARE_COMPLETION_ONSTACK(gate);
	int order[8], len = 0;
	struct probe p[8];
	for (int i = 0; i < 8; i++) {
		probe_init(&p[i]);
		p[i].id = i;
		p[i].order = order;
		p[i].order_len = &len;
	}
	p[0].started = &started;
	p[0].gate = &gate;
	for (int i = 0; i < 8; i++)
		queue_work(wq, &p[i].work);
	wait_for_completion(&started);
	settle();
	// The first blocks: nothing else starts.
	KT_EXPECT_EQ(t, len, 1);
	complete(&gate);
	flush_workqueue(wq);
	KT_EXPECT_EQ(t, len, 8);
	for (int i = 0; i < len; i++)
		KT_EXPECT_EQ(t, order[i], i);
	destroy_floating(wq);

	// Floating with a limit of 1 is ordered too, until the limit changes.
	wq = alloc_workqueue("wqt_implicit", WQ_FLOATING, 1);
	KT_EXPECT(t, wq->flags & WQ_STATE_ORDERED);
	workqueue_set_max_active(wq, 4);
	KT_EXPECT(t, !(wq->flags & WQ_STATE_ORDERED));
	KT_EXPECT_EQ(t, wq->max_active_cfg, 4);
	DECLARE_COMPLETION_ONSTACK(started2);
	DECLARE_COMPLETION_ONSTACK(gate2);
	struct probe a, b;
	probe_init(&a);
	probe_init(&b);
	a.started = &started2;
	a.gate = &gate2;
	queue_work(wq, &a.work);
	queue_work(wq, &b.work);
	wait_for_completion(&started2);
	flush_work(&b.work);
	KT_EXPECT_EQ(t, b.runs, 1);
	complete(&gate2);
	destroy_floating(wq);
	return 0;
}

void ordered_workqueues(struct ktest *t) { in_thread(t, ordered_body); }

int limits_body(struct ktest *t)
{
	struct {
		unsigned int flags;
		int requested;
		int expected;
	} cases[] = {
		{0, 0, 256},
		{0, 1000, 512},
		{0, -3, 1},
		{WQ_FLOATING, 0, 256},
		{WQ_FLOATING, 100000, wq::floating_max_active(num_possible_cpus())},
	};
	for (auto &c : cases) {
		struct workqueue *wq = alloc_workqueue("wqt_clamp", c.flags, c.requested);
		KT_EXPECT(t, wq);
		if (!wq)
			continue;
		KT_EXPECT_EQ(t, wq->max_active_cfg, c.expected);
		destroy_floating(wq);
	}
	return 0;
}

void limits_clamped(struct ktest *t) { in_thread(t, limits_body); }

// Destroying a workqueue whose item requeues itself returns only after the
// item stopped requeueing.
int drain_body(struct ktest *t)
{
	struct workqueue *wq = alloc_workqueue("wqt_drain", 0, 0);
	struct probe p;
	probe_init(&p);
	p.wq = wq;
	p.requeue = 50;
	queue_work_on(0, wq, &p.work);
	destroy_workqueue(wq);
	KT_EXPECT_EQ(t, p.runs, 51);
	KT_EXPECT_EQ(t, p.requeue, 0);
	return 0;
}

int drain_fn(void *arg)
{
	drain_workqueue(static_cast<struct workqueue *>(arg));
	return 0;
}

// While a workqueue drains, only its own items may queue; an outside item is
// refused and stays idle, so that it can be queued again afterwards.
int drain_refusal_body(struct ktest *t)
{
	struct workqueue *wq = alloc_workqueue("wqt_drain2", 0, 0);
	DECLARE_COMPLETION_ONSTACK(started);
	DECLARE_COMPLETION_ONSTACK(gate);
	struct probe busy, outside;
	probe_init(&busy);
	probe_init(&outside);
	busy.started = &started;
	busy.gate = &gate;
	queue_work_on(0, wq, &busy.work);
	wait_for_completion(&started);

	struct helper h;
	helper_start(&h, "wqt_drainer", drain_fn, wq);
	WAIT_UNTIL(t, (READ_ONCE(wq->flags) & WQ_STATE_DRAINING) && flushers_waiting(wq) == 1);
	KT_EXPECT(t, wq->flags & WQ_STATE_DRAINING);
	KT_EXPECT(t, !queue_work_on(0, wq, &outside.work));
	KT_EXPECT(t, !work_pending(&outside.work));
	complete(&gate);
	helper_finish(&h);
	KT_EXPECT(t, !(wq->flags & WQ_STATE_DRAINING));
	KT_EXPECT(t, queue_work_on(0, wq, &outside.work));
	flush_work(&outside.work);
	KT_EXPECT_EQ(t, outside.runs, 1);
	KT_EXPECT(t, !cancel_work_sync(&outside.work));
	destroy_workqueue(wq);
	return 0;
}

void drain_requeueing(struct ktest *t)
{
	in_thread(t, drain_body);
	in_thread(t, drain_refusal_body);
}

// ---- Delayed items ----

struct delayed_probe {
	struct delayed_work dwork;
	int runs;
	unsigned long ran_at;
	struct completion done;
};

void delayed_fn(struct work_item *work)
{
	struct delayed_probe *d = container_of(to_delayed_work(work), struct delayed_probe, dwork);
	d->ran_at = jiffies;
	d->runs++;
	complete(&d->done);
}

void delayed_init(struct delayed_probe *d)
{
	memset(d, 0, sizeof(*d));
	INIT_DELAYED_WORK_ONSTACK(&d->dwork, delayed_fn);
	init_completion(&d->done);
}

int delayed_body(struct ktest *t)
{
	struct delayed_probe d;

	// Runs on its timer, never early.
	struct workqueue *queues[] = {system_wq, system_unbound_wq};
	for (struct workqueue *wq : queues) {
		delayed_init(&d);
		unsigned long start = jiffies;
		KT_EXPECT(t, queue_delayed_work(wq, &d.dwork, 5));
		KT_EXPECT(t, !queue_delayed_work(wq, &d.dwork, 5));
		KT_EXPECT(t, delayed_work_pending(&d.dwork));
		wait_for_completion(&d.done);
		KT_EXPECT(t, d.ran_at - start >= 5);
		KT_EXPECT_EQ(t, d.runs, 1);
		KT_EXPECT(t, !delayed_work_pending(&d.dwork));
	}

	// A delay of 0 queues at once.
	delayed_init(&d);
	KT_EXPECT(t, queue_delayed_work_on(0, system_wq, &d.dwork, 0));
	KT_EXPECT(t, !timer_pending(&d.dwork.timer));
	flush_delayed_work(&d.dwork);
	KT_EXPECT_EQ(t, d.runs, 1);

	// Cancelled on its timer: never runs. Idle: nothing to cancel.
	delayed_init(&d);
	queue_delayed_work(system_wq, &d.dwork, 3);
	KT_EXPECT(t, cancel_delayed_work(&d.dwork));
	KT_EXPECT(t, !cancel_delayed_work(&d.dwork));
	queue_delayed_work(system_wq, &d.dwork, 3);
	KT_EXPECT(t, cancel_delayed_work_sync(&d.dwork));
	for (int i = 0; i < 6; i++)
		settle();
	KT_EXPECT_EQ(t, d.runs, 0);
	KT_EXPECT(t, !delayed_work_pending(&d.dwork));

	// A long delay shortened: runs on the new one.
	delayed_init(&d);
	unsigned long start = jiffies;
	KT_EXPECT(t, !mod_delayed_work(system_wq, &d.dwork, 1000));
	KT_EXPECT(t, mod_delayed_work(system_wq, &d.dwork, 2));
	wait_for_completion(&d.done);
	KT_EXPECT(t, d.ran_at - start < 100);
	KT_EXPECT_EQ(t, d.runs, 1);

	// A flush does not wait for the timer.
	delayed_init(&d);
	start = jiffies;
	queue_delayed_work(system_wq, &d.dwork, 1000);
	KT_EXPECT(t, flush_delayed_work(&d.dwork));
	KT_EXPECT_EQ(t, d.runs, 1);
	KT_EXPECT(t, jiffies - start < 100);

	// On the stack.
	struct delayed_work onstack;
	INIT_DELAYED_WORK_ONSTACK(&onstack, delayed_fn);
	queue_delayed_work(system_wq, &onstack, 100);
	KT_EXPECT(t, cancel_delayed_work_sync(&onstack));
	destroy_delayed_work_on_stack(&onstack);
	return 0;
}

void delayed_items(struct ktest *t) { in_thread(t, delayed_body); }

// ---- Rescue ----

bool ran_in_rescuer;
void rescued_fn(struct work_item *work)
{
	ran_in_rescuer = wq_current_is_rescuer();
	struct probe *p = container_of(work, struct probe, work);
	p->runs++;
}

// While no worker can be created, the items of a reclaim workqueue run in
// its rescuer within a few ticks; those of other workqueues wait.
int rescue_body(struct ktest *t)
{
	struct workqueue *reclaim = alloc_workqueue("wqt_reclaim", WQ_FLOATING | WQ_MEM_RECLAIM, 0);
	struct workqueue *plain = alloc_workqueue("wqt_plain", WQ_FLOATING, 0);
	KT_EXPECT(t, reclaim && plain && reclaim->rescue_worker);
	if (!reclaim || !plain)
		return 0;
	// Both on a pool of their own.
	struct wq_attrs *attrs = wq_attrs_alloc(GFP_KERNEL);
	attrs->nice = 7;
	KT_EXPECT_EQ(t, wq_apply_attrs(reclaim, attrs), 0);
	KT_EXPECT_EQ(t, wq_apply_attrs(plain, attrs), 0);
	wq_attrs_free(attrs);
	struct wq_worker_pool *pool = reclaim->default_pwq->pool;
	KT_EXPECT(t, pool == plain->default_pwq->pool);

	// One item holds the pool's first worker; its manager made a second.
	DECLARE_COMPLETION_ONSTACK(started);
	DECLARE_COMPLETION_ONSTACK(gate);
	struct probe hold, waits, rescued;
	probe_init(&hold);
	probe_init(&waits);
	probe_init(&rescued);
	hold.started = &started;
	hold.gate = &gate;
	waits.gate = &gate;
	rescued.work.func = rescued_fn;
	queue_work(plain, &hold.work);
	wait_for_completion(&started);
	WAIT_UNTIL(t, pool->idle_count == 1);

	// From now on no thread can be made: the second worker takes the
	// next item, finds no idle worker left and cannot create one.
	int saved = max_threads;
	WRITE_ONCE(max_threads, READ_ONCE(nr_threads));
	queue_work(plain, &waits.work);
	WAIT_UNTIL(t, pool->idle_count == 0 && (pool->flags & POOL_MANAGING));
	unsigned long start = jiffies;
	queue_work(reclaim, &rescued.work);
	WAIT_UNTIL(t, READ_ONCE(rescued.runs) == 1);
	KT_EXPECT(t, ran_in_rescuer);
	// Two ticks to the first mayday, ten between the next ones.
	KT_EXPECT(t, jiffies - start <= 2 + 10 + 5);
	KT_EXPECT_EQ(t, waits.runs, 0);

	// Threads again: the manager's next try succeeds and the waiting item
	// runs in a worker.
	WRITE_ONCE(max_threads, saved);
	complete_all(&gate);
	flush_work(&waits.work);
	KT_EXPECT_EQ(t, waits.runs, 1);
	flush_work(&hold.work);
	destroy_floating(reclaim);
	destroy_floating(plain);
	return 0;
}

void rescuer_under_creation_failure(struct ktest *t) { in_thread(t, rescue_body); }

// ---- Floating pools ----

int floating_pools_body(struct ktest *t)
{
	struct workqueue *a = alloc_workqueue("wqt_float_a", WQ_FLOATING, 0);
	struct workqueue *b = alloc_workqueue("wqt_float_b", WQ_FLOATING, 0);
	KT_EXPECT(t, a && b);
	if (!a || !b)
		return 0;
	// Equal attributes share one pool.
	KT_EXPECT(t, a->default_pwq->pool == b->default_pwq->pool);
	KT_EXPECT(t, a->default_pwq->pool == system_unbound_wq->default_pwq->pool);

	struct wq_attrs *attrs = wq_attrs_alloc(GFP_KERNEL);
	attrs->nice = -5;
	KT_EXPECT_EQ(t, wq_apply_attrs(a, attrs), 0);
	struct wq_worker_pool *pool = a->default_pwq->pool;
	KT_EXPECT(t, pool != b->default_pwq->pool);
	KT_EXPECT_EQ(t, pool->attrs->nice, -5);
	KT_EXPECT_EQ(t, b->default_pwq->pool->attrs->nice, 0);

	// The new pool has its worker: an item runs there at nice -5.
	struct probe p;
	probe_init(&p);
	queue_work(a, &p.work);
	flush_work(&p.work);
	KT_EXPECT_EQ(t, p.runs, 1);
	KT_EXPECT(t, starts_with(p.comm, "kworker/u"));
	struct wq_worker *worker = static_cast<struct wq_worker *>(kthread_private(p.task));
	KT_EXPECT(t, worker->pool == pool);

	// A mask without floating CPUs falls back to all of them.
	cpumask_clear(attrs->cpumask);
	KT_EXPECT_EQ(t, wq_apply_attrs(a, attrs), 0);
	KT_EXPECT(t, cpumask_equal(a->default_pwq->pool->attrs->cpumask, wq_floating_cpumask));

	// An ordered workqueue keeps its attributes.
	struct workqueue *o = alloc_ordered_workqueue("wqt_float_o", 0);
	KT_EXPECT_EQ(t, wq_apply_attrs(o, attrs), -EINVAL);
	// A bound one has none.
	KT_EXPECT_EQ(t, wq_apply_attrs(system_wq, attrs), -EINVAL);
	wq_attrs_free(attrs);

	// No possible CPU: refused, nothing changes.
	cpumask_var_t mask;
	KT_EXPECT(t, zalloc_cpumask_var(&mask, GFP_KERNEL));
	KT_EXPECT_EQ(t, workqueue_set_floating_cpumask(mask), -EINVAL);
	KT_EXPECT(t, cpumask_equal(wq_floating_cpumask, cpu_possible_mask));
	free_cpumask_var(mask);

	destroy_floating(o);
	destroy_floating(a);
	destroy_floating(b);
	return 0;
}

void floating_pools(struct ktest *t) { in_thread(t, floating_pools_body); }

// ---- Freezing ----

int freeze_body(struct ktest *t)
{
	struct probe frozen, plain;
	probe_init(&frozen);
	probe_init(&plain);

	workqueues_freeze_begin();
	KT_EXPECT(t, !workqueues_freeze_busy());
	queue_work_on(0, system_freezable_wq, &frozen.work);
	queue_work_on(0, system_wq, &plain.work);
	flush_work(&plain.work);
	settle();
	KT_EXPECT_EQ(t, plain.runs, 1);
	KT_EXPECT_EQ(t, frozen.runs, 0);
	KT_EXPECT(t, work_data(&frozen.work) & WORK_DATA_INACTIVE);
	workqueues_thaw_all();
	flush_work(&frozen.work);
	KT_EXPECT_EQ(t, frozen.runs, 1);
	return 0;
}

void freezing(struct ktest *t) { in_thread(t, freeze_body); }

// ---- CPU hot-plug ----

long on_cpu_fn(void *arg) { return (long)smp_processor_id() + *static_cast<long *>(arg); }

bool every_worker_has(struct wq_worker_pool *pool, unsigned int flag)
{
	struct wq_worker *worker;
	bool all = true;
	mutex_lock(&pool->attach_mutex);
	list_for_each_entry(worker, &pool->attached_workers, pool_link)
		all = all && (worker->flags & flag);
	mutex_unlock(&pool->attach_mutex);
	return all;
}

// A CPU going down detaches its pools, whose workers then run its work
// elsewhere; coming back, they are bound to it again.
int hotplug_body(struct ktest *t)
{
	unsigned int cpu = 1;
	KT_EXPECT(t, cpu_online(cpu));
	if (!cpu_online(cpu))
		return 0;
	struct wq_worker_pool *pool = &per_cpu(wq_cpu_pools, cpu)[0];
	struct probe p;

	probe_init(&p);
	queue_work_on((int)cpu, system_wq, &p.work);
	flush_work(&p.work);
	KT_EXPECT_EQ(t, p.cpu, cpu);
	KT_EXPECT(t, !(pool->flags & POOL_DETACHED_CPU));

	KT_EXPECT_EQ(t, cpu_down(cpu), 0);
	KT_EXPECT(t, pool->flags & POOL_DETACHED_CPU);
	KT_EXPECT(t, every_worker_has(pool, WKR_UNATTACHED));
	KT_EXPECT_EQ(t, atomic_read(&pool->running_count), 0);
	// Work queued for the CPU that is gone still runs.
	probe_init(&p);
	queue_work_on((int)cpu, system_wq, &p.work);
	flush_work(&p.work);
	KT_EXPECT_EQ(t, p.runs, 1);
	KT_EXPECT(t, p.cpu != cpu);
	long add = 0;
	KT_EXPECT_EQ(t, work_on_cpu_safe((int)cpu, on_cpu_fn, &add), -ENODEV);

	KT_EXPECT_EQ(t, cpu_up(cpu), 0);
	KT_EXPECT(t, !(pool->flags & POOL_DETACHED_CPU));
	probe_init(&p);
	queue_work_on((int)cpu, system_wq, &p.work);
	flush_work(&p.work);
	KT_EXPECT_EQ(t, p.cpu, cpu);
	KT_EXPECT_EQ(t, work_on_cpu_safe((int)cpu, on_cpu_fn, &add), (long)cpu);
	return 0;
}

void cpu_down_and_up(struct ktest *t) { in_thread(t, hotplug_body); }

// ---- The state dump and worker descriptions ----

} // namespace

// With C names, so that the dump prints them as they are.
extern "C" void wqt_described_fn(struct work_item *work)
{
	worker_set_description("wqt item %d", 5);
	probe_fn(work);
}

extern "C" void wqt_plain_fn(struct work_item *work) { probe_fn(work); }

namespace {

int dump_body(struct ktest *t)
{
	struct workqueue *wq = alloc_workqueue("wqt_dump", 0, 1);
	DECLARE_COMPLETION_ONSTACK(started);
	DECLARE_COMPLETION_ONSTACK(gate);
	struct probe busy, waiting;
	probe_init(&busy);
	probe_init(&waiting);
	busy.work.func = wqt_described_fn;
	waiting.work.func = wqt_plain_fn;
	busy.started = &started;
	busy.gate = &gate;
	queue_work_on(0, wq, &busy.work);
	queue_work_on(0, wq, &waiting.work);
	wait_for_completion(&started);
	// A flusher's barrier linked behind the waiting item.
	struct probe none;
	probe_init(&none);
	struct flush_item_arg arg = {&waiting, &none, false, false};
	struct helper h;
	helper_start(&h, "wqt_dumpflush", flush_item_fn, &arg);
	WAIT_UNTIL(t, work_data(&waiting.work) & WORK_DATA_LINKED);

	char line[96];
	ktest_log::start();
	wq_dump_state();
	wq_worker_info_print(KERN_INFO, busy.task);
	wq_worker_info_print(KERN_INFO, current);
	ktest_log::stop();
	struct wq_worker_pool *pool = &per_cpu(wq_cpu_pools, 0)[0];
	KT_EXPECT(t, ktest_log::contains("Showing busy workqueues and worker pools:\n"));
	KT_EXPECT(t, ktest_log::contains("workqueue wqt_dump: flags=0x0\n"));
	snprintf(line, sizeof(line), "  pwq %d: cpus=0 node=0 flags=0x0 nice=0 active=1/1\n", pool->id);
	KT_EXPECT(t, ktest_log::contains(line));
	snprintf(line, sizeof(line), "    in-flight: %d:wqt_described_fn\n", busy.task->pid);
	KT_EXPECT(t, ktest_log::contains(line));
	snprintf(line, sizeof(line), "    delayed: wqt_plain_fn BAR(%d)\n", h.task->pid);
	KT_EXPECT(t, ktest_log::contains(line));
	snprintf(line, sizeof(line), "pool %d: cpus=0 node=0 flags=0x0 nice=0 hung=", pool->id);
	KT_EXPECT(t, ktest_log::contains(line));
	// The running worker's description; none for a task that is no worker.
	KT_EXPECT(t, ktest_log::contains("Workqueue: wqt_dump wqt_described_fn (wqt item 5)\n"));
	KT_EXPECT_EQ(t, ktest_log::count("Workqueue: "), 1);

	complete(&gate);
	helper_finish(&h);
	KT_EXPECT(t, arg.waited);
	flush_workqueue(wq);
	destroy_workqueue(wq);
	return 0;
}

void state_dump(struct ktest *t) { in_thread(t, dump_body); }

// ---- Conveniences ----


bool ran_in_place;
void in_place_fn(struct work_item *work) { ran_in_place = !current_is_workqueue_worker(); }

int each_cpu_runs;
void each_cpu_fn(struct work_item *work) { __atomic_fetch_add(&each_cpu_runs, 1, __ATOMIC_SEQ_CST); }

int conveniences_body(struct ktest *t)
{
	long add = 100;
	KT_EXPECT_EQ(t, work_on_cpu(0, on_cpu_fn, &add), 100);
	KT_EXPECT_EQ(t, work_on_cpu_safe(0, on_cpu_fn, &add), 100);
	// An offline CPU: nothing is queued.
	unsigned int offline = 0;
	while (offline < nr_cpu_ids && cpu_online(offline))
		offline++;
	if (offline < nr_cpu_ids)
		KT_EXPECT_EQ(t, work_on_cpu_safe((int)offline, on_cpu_fn, &add), -ENODEV);

	struct execute_work ew;
	ran_in_place = false;
	KT_EXPECT_EQ(t, execute_in_process_context(in_place_fn, &ew), 0);
	KT_EXPECT(t, ran_in_place);

	each_cpu_runs = 0;
	KT_EXPECT_EQ(t, work_run_on_each_cpu(each_cpu_fn), 0);
	KT_EXPECT_EQ(t, each_cpu_runs, (int)num_online_cpus());

	KT_EXPECT(t, !current_is_workqueue_worker());
	return 0;
}

void conveniences(struct ktest *t) { in_thread(t, conveniences_body); }

// ---- Asynchronous calls ----

struct async_probe {
	struct completion *gate;
	bool done;
	bool was_async;
	async_cookie_t cookie;
};

void async_fn(void *data, async_cookie_t cookie)
{
	auto *a = static_cast<struct async_probe *>(data);
	a->was_async = current_is_async();
	a->cookie = cookie;
	if (a->gate)
		wait_for_completion(a->gate);
	WRITE_ONCE(a->done, true);
}

ASYNC_DOMAIN_EXCLUSIVE(wqt_domain);

int async_body(struct ktest *t)
{
	// Nothing pending: returns at once.
	async_synchronize_full();

	DECLARE_COMPLETION_ONSTACK(gate);
	struct async_probe a1 = {}, a2 = {}, a3 = {};
	a3.gate = &gate;
	async_cookie_t c1 = async_schedule(async_fn, &a1);
	async_cookie_t c2 = async_schedule(async_fn, &a2);
	async_cookie_t c3 = async_schedule(async_fn, &a3);
	KT_EXPECT(t, c1 < c2 && c2 < c3);
	// Every call below the third's cookie is done, the third still runs.
	async_synchronize_cookie(c3);
	KT_EXPECT(t, a1.done && a2.done);
	KT_EXPECT(t, !READ_ONCE(a3.done));
	KT_EXPECT(t, a1.was_async);
	KT_EXPECT_EQ(t, a1.cookie, c1);
	KT_EXPECT(t, !current_is_async());
	complete(&gate);
	async_synchronize_full();
	KT_EXPECT(t, a3.done);

	// An exclusive domain is waited for only explicitly.
	DECLARE_COMPLETION_ONSTACK(gate2);
	struct async_probe d = {};
	d.gate = &gate2;
	async_schedule_domain(async_fn, &d, &wqt_domain);
	async_synchronize_full();
	KT_EXPECT(t, !READ_ONCE(d.done));
	complete(&gate2);
	async_synchronize_full_domain(&wqt_domain);
	KT_EXPECT(t, d.done);
	return 0;
}

void async_calls(struct ktest *t) { in_thread(t, async_body); }

// From an interrupt (an irq_work raised on this CPU).
struct async_probe irq_probe;
async_cookie_t irq_cookie;

void irq_schedule_fn(struct irq_work *work) { irq_cookie = async_schedule(async_fn, &irq_probe); }

int async_irq_body(struct ktest *t)
{
	struct irq_work work;
	init_irq_work(&work, irq_schedule_fn);
	irq_cookie = 0;
	memset(&irq_probe, 0, sizeof(irq_probe));
	irq_work_queue(&work);
	irq_work_sync(&work);
	KT_EXPECT(t, irq_cookie != 0);
	async_synchronize_cookie(irq_cookie + 1);
	KT_EXPECT(t, irq_probe.done);
	return 0;
}

void async_from_interrupt(struct ktest *t) { in_thread(t, async_irq_body); }

} // namespace

KTEST_SUITE(workqueue, "workqueue", KTEST_CASE(queue_and_flush), KTEST_CASE(limit_and_inactive),
            KTEST_CASE(blocked_worker_hands_over), KTEST_CASE(many_flushers), KTEST_CASE(flush_one_item),
            KTEST_CASE(cancel_pending_and_requeueing), KTEST_CASE(two_cancellers), KTEST_CASE(ordered_workqueues),
            KTEST_CASE(limits_clamped), KTEST_CASE(drain_requeueing), KTEST_CASE(delayed_items),
            KTEST_CASE(rescuer_under_creation_failure), KTEST_CASE(floating_pools),
            KTEST_CASE(freezing), KTEST_CASE(cpu_down_and_up), KTEST_CASE(state_dump), KTEST_CASE(conveniences), KTEST_CASE(async_calls),
            KTEST_CASE(async_from_interrupt));

// ---- NUMA placement (the two-node machine) ----

namespace {

// Each node whose CPUs narrow a floating workqueue's mask gets a
// pool-workqueue of its own, with that node's CPUs; a node without online
// CPUs, an ordered workqueue and a boot without NUMA use the default.
int numa_body(struct ktest *t)
{
	int nodes = 0;
	for (unsigned int node = 0; node < nr_node_ids; node++)
		nodes += node_state((int)node, N_POSSIBLE);
	char disabled[4];
	bool numa_off = ktest_cmdline_value("workqueue.disable_numa", disabled, sizeof(disabled)) &&
	                disabled[0] != '0' && disabled[0] != 'n';
	KT_EXPECT_EQ(t, wq_numa_active, nodes > 1 && !numa_off);

	struct workqueue *wq = alloc_workqueue("wqt_numa", WQ_FLOATING, 0);
	struct workqueue *ordered = alloc_ordered_workqueue("wqt_numa_o", 0);
	KT_EXPECT(t, wq && ordered);
	if (!wq || !ordered)
		return 0;
	struct pool_workqueue *dfl = wq->default_pwq;
	KT_EXPECT(t, cpumask_equal(dfl->pool->attrs->cpumask, wq_floating_cpumask));
	int own = 0;
	for (unsigned int node = 0; node < nr_node_ids; node++) {
		if (!node_state((int)node, N_POSSIBLE))
			continue;
		struct pool_workqueue *pwq = wq->node_pwqs[node];
		KT_EXPECT(t, ordered->node_pwqs[node] == ordered->default_pwq);
		bool has_online = cpumask_intersects(cpumask_of_node((int)node), cpu_online_mask);
		if (!wq_numa_active || !has_online || nodes < 2) {
			KT_EXPECT(t, pwq == dfl);
			continue;
		}
		own++;
		KT_EXPECT(t, pwq != dfl);
		unsigned int cpu;
		for_each_possible_cpu(cpu)
			KT_EXPECT_EQ(t, cpumask_test_cpu(cpu, pwq->pool->attrs->cpumask), cpu_to_node((int)cpu) == (int)node);
		// The pool lives on its node.
		KT_EXPECT_EQ(t, pwq->pool->node, (int)node);
	}
	KT_EXPECT(t, own == 0 || wq_numa_active);

	// The last online CPU of a node going down: the node falls back to the
	// default; coming back, it gets a pool-workqueue of its own again.
	int last = -1;
	unsigned int cpu;
	for_each_online_cpu(cpu) {
		if (cpu != 0 && cpu_to_node((int)cpu) != cpu_to_node(0) &&
		    cpumask_weight(cpumask_of_node(cpu_to_node((int)cpu))) == 1)
			last = (int)cpu;
	}
	KT_EXPECT(t, last > 0 || nodes < 2 || num_online_cpus() < 2);
	if (wq_numa_active && last > 0) {
		int node = cpu_to_node(last);
		KT_EXPECT_EQ(t, cpu_down((unsigned int)last), 0);
		KT_EXPECT(t, wq->node_pwqs[node] == wq->default_pwq);
		KT_EXPECT_EQ(t, cpu_up((unsigned int)last), 0);
		KT_EXPECT(t, wq->node_pwqs[node] != wq->default_pwq);
		KT_EXPECT(t, cpumask_test_cpu((unsigned int)last, wq->node_pwqs[node]->pool->attrs->cpumask));
	}

	// Work queued from a CPU runs in its node's pool.
	struct probe p;
	probe_init(&p);
	queue_work_on(0, wq, &p.work);
	flush_work(&p.work);
	struct wq_worker *worker = static_cast<struct wq_worker *>(kthread_private(p.task));
	KT_EXPECT(t, worker->pool == wq->node_pwqs[cpu_to_node(0)]->pool);

	destroy_floating(ordered);
	destroy_floating(wq);
	return 0;
}

void floating_per_node(struct ktest *t) { in_thread(t, numa_body); }

} // namespace

KTEST_SUITE(workqueue_numa, "workqueue.numa", KTEST_CASE(floating_per_node));
