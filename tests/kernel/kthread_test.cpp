// Kernel threads: created through kthreadd, run once woken, stopped (also
// before they ever ran), parked and unparked, bound to a CPU; and kthread
// workers running queued, delayed, flushed and cancelled work items. Every
// case sleeps, so each runs in a kernel thread of its own.
#include "ktest.h"
#include <zorva/kthread.h>
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/cpumask.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/string.h>
#include <zorva/start.h>

namespace {

struct counter_thread {
	int runs;
	int parks;
	int result;
};

// Counts its runs, parks when asked and returns `result` once stopped.
int counting_fn(void *data)
{
	auto *ct = static_cast<struct counter_thread *>(data);
	WRITE_ONCE(ct->runs, ct->runs + 1);
	while (!kthread_should_stop()) {
		if (kthread_should_park()) {
			WRITE_ONCE(ct->parks, ct->parks + 1);
			kthread_parkme();
			continue;
		}
		set_current_state(TASK_INTERRUPTIBLE);
		if (!kthread_should_stop() && !kthread_should_park())
			schedule();
		__set_current_state(TASK_RUNNING);
	}
	return ct->result;
}

// Lets the other runnable tasks go first.
void let_others_run(void)
{
	for (int i = 0; i < 20; i++)
		yield();
}

// Sleeps a tick at a time until cond() holds (at most about a second);
// whether it does.
template <typename Cond> bool wait_until(Cond cond)
{
	for (int i = 0; i < 1000 && !cond(); i++)
		schedule_timeout_uninterruptible(1);
	return cond();
}

int create_run_stop_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	struct counter_thread ct = {0, 0, 42};

	struct task_struct *task = kthread_create(counting_fn, &ct, "ktest-%s-%d", "a-very-long-name", 7);
	KT_EXPECT(t, !IS_ERR(task));
	if (IS_ERR(task))
		return 0;
	// Names are cut to the 16-byte field.
	KT_EXPECT_STREQ(t, task->comm, "ktest-a-very-lo");
	KT_EXPECT(t, task->flags & TF_KTHREAD);
	KT_EXPECT_EQ(t, task->parent_process, kthreadd_task);
	// Created stopped: the function has not run.
	let_others_run();
	KT_EXPECT_EQ(t, READ_ONCE(ct.runs), 0);
	KT_EXPECT_EQ(t, READ_ONCE(task->state), TASK_UNINTERRUPTIBLE);

	wake_up_process(task);
	KT_EXPECT(t, wait_until([&] { return READ_ONCE(ct.runs) == 1; }));
	KT_EXPECT_EQ(t, kthread_stop(task), 42);
	KT_EXPECT(t, task->exit_state != 0);
	return 0;
}

int stop_before_run_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	struct counter_thread ct = {0, 0, 7};
	struct task_struct *task = kthread_create(counting_fn, &ct, "ktest-never");
	KT_EXPECT(t, !IS_ERR(task));
	if (IS_ERR(task))
		return 0;
	KT_EXPECT_EQ(t, kthread_stop(task), -EINTR);
	KT_EXPECT_EQ(t, ct.runs, 0);
	return 0;
}

int park_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	struct counter_thread ct = {0, 0, 0};
	struct task_struct *task = kthread_run(counting_fn, &ct, "ktest-park");
	KT_EXPECT(t, !IS_ERR(task));
	if (IS_ERR(task))
		return 0;
	// Parked inside its function (a thread asked before it ever ran parks
	// before calling it).
	KT_EXPECT(t, wait_until([&] { return READ_ONCE(ct.runs) == 1; }));

	KT_EXPECT_EQ(t, kthread_park(task), 0);
	KT_EXPECT_EQ(t, READ_ONCE(task->state), TASK_PARKED);
	KT_EXPECT_EQ(t, ct.parks, 1);
	// Parking a parked thread returns at once.
	KT_EXPECT_EQ(t, kthread_park(task), 0);
	KT_EXPECT_EQ(t, ct.parks, 1);

	// Back asleep in its function.
	kthread_unpark(task);
	KT_EXPECT(t, wait_until([&] { return READ_ONCE(task->state) == TASK_INTERRUPTIBLE; }));
	// Parked again and stopped while parked: the stop unparks it.
	KT_EXPECT_EQ(t, kthread_park(task), 0);
	KT_EXPECT_EQ(t, ct.parks, 2);
	KT_EXPECT_EQ(t, kthread_stop(task), 0);
	return 0;
}

int bound_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	struct counter_thread ct = {0, 0, 5};
	struct task_struct *task = kthread_create_bound(counting_fn, &ct, 0, "ktest/%u");
	KT_EXPECT(t, !IS_ERR(task));
	if (IS_ERR(task))
		return 0;
	KT_EXPECT_STREQ(t, task->comm, "ktest/0");
	KT_EXPECT(t, cpumask_equal(&task->cpus_allowed, cpumask_of(0)));
	KT_EXPECT(t, task->flags & TF_NO_SETAFFINITY);
	wake_up_process(task);
	KT_EXPECT(t, wait_until([&] { return READ_ONCE(ct.runs) == 1; }));
	KT_EXPECT_EQ(t, READ_ONCE(task->cpu), 0);
	KT_EXPECT_EQ(t, kthread_park(task), 0);
	kthread_unpark(task);
	KT_EXPECT_EQ(t, kthread_stop(task), 5);
	return 0;
}

void create_run_stop(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(create_run_stop_body, t), 0); }
void stop_before_run(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(stop_before_run_body, t), 0); }
void park_and_unpark(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(park_body, t), 0); }
void bound_thread(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(bound_body, t), 0); }

// ---- Workers ----

struct order_work {
	struct kthread_work work;
	int id;
	int *log;
	int *count;
	// Queued by this item when it runs.
	struct kthread_work *chained;
	struct kthread_worker *worker;
};

void order_work_fn(struct kthread_work *work)
{
	struct order_work *ow = container_of(work, struct order_work, work);
	ow->log[(*ow->count)++] = ow->id;
	if (ow->chained)
		kthread_queue_work(ow->worker, ow->chained);
}

int worker_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	int log[8] = {}, count = 0;

	struct kthread_worker *worker = kthread_create_worker(0, "ktest-worker");
	KT_EXPECT(t, !IS_ERR(worker));
	if (IS_ERR(worker))
		return 0;
	KT_EXPECT_STREQ(t, worker->task->comm, "ktest-worker");

	struct order_work items[4];
	for (int i = 0; i < 4; i++) {
		kthread_init_work(&items[i].work, order_work_fn);
		items[i].id = i + 1;
		items[i].log = log;
		items[i].count = &count;
		items[i].chained = nullptr;
		items[i].worker = worker;
	}
	// Items run in queueing order. Item 1 queues item 4 when it runs: after
	// 2 and 3 when they were queued by then, and after the flush's marker
	// when the worker had not started on item 1 before the flush.
	items[0].chained = &items[3].work;
	KT_EXPECT(t, kthread_queue_work(worker, &items[0].work));
	KT_EXPECT(t, kthread_queue_work(worker, &items[1].work));
	KT_EXPECT(t, kthread_queue_work(worker, &items[2].work));
	// Already queued: refused.
	KT_EXPECT(t, !kthread_queue_work(worker, &items[2].work));
	kthread_flush_worker(worker);
	KT_EXPECT(t, count >= 3);
	kthread_flush_worker(worker);
	KT_EXPECT_EQ(t, count, 4);
	KT_EXPECT_EQ(t, log[0], 1);
	int pos2 = -1, pos3 = -1, pos4 = -1;
	for (int i = 0; i < 4; i++) {
		if (log[i] == 2)
			pos2 = i;
		else if (log[i] == 3)
			pos3 = i;
		else if (log[i] == 4)
			pos4 = i;
	}
	KT_EXPECT(t, pos2 >= 0 && pos2 < pos3);
	KT_EXPECT(t, pos4 > 0);

	// A pending item is taken back by cancelling (the worker may not reach
	// it: the test keeps the CPU until then).
	items[1].chained = nullptr;
	KT_EXPECT(t, kthread_queue_work(worker, &items[1].work));
	KT_EXPECT(t, kthread_cancel_work_sync(&items[1].work));
	KT_EXPECT(t, !kthread_cancel_work_sync(&items[1].work));
	kthread_flush_worker(worker);
	KT_EXPECT_EQ(t, count, 4);

	// A delayed item waits on its timer until cancelled.
	struct kthread_delayed_work dwork;
	kthread_init_delayed_work(&dwork, order_work_fn);
	KT_EXPECT(t, kthread_queue_delayed_work(worker, &dwork, 1000));
	KT_EXPECT(t, !list_empty(&dwork.work.link));
	KT_EXPECT(t, kthread_cancel_delayed_work_sync(&dwork));
	KT_EXPECT(t, list_empty(&dwork.work.link));

	kthread_destroy_worker(worker);
	return 0;
}

void worker_items(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(worker_body, t), 0); }

struct delayed_item {
	struct kthread_delayed_work dwork;
	int runs;
};

void delayed_item_fn(struct kthread_work *work)
{
	struct delayed_item *item = container_of(work, struct delayed_item, dwork.work);
	item->runs++;
}

int mod_delayed_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	struct kthread_worker *worker = kthread_create_worker(0, "ktest-dworker");
	KT_EXPECT(t, !IS_ERR(worker));
	if (IS_ERR(worker))
		return 0;
	struct delayed_item item = {};
	kthread_init_delayed_work(&item.dwork, delayed_item_fn);

	// Never queued: queued now, and nothing was pending.
	KT_EXPECT(t, !kthread_mod_delayed_work(worker, &item.dwork, 1000));
	// Pending on its timer: moved to delay 0, it runs at once.
	KT_EXPECT(t, kthread_mod_delayed_work(worker, &item.dwork, 0));
	kthread_flush_worker(worker);
	KT_EXPECT_EQ(t, item.runs, 1);
	kthread_destroy_worker(worker);
	return 0;
}

void mod_delayed_work(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(mod_delayed_body, t), 0); }

} // namespace

KTEST_SUITE(kthread, "kthread",
	KTEST_CASE(create_run_stop),
	KTEST_CASE(stop_before_run),
	KTEST_CASE(park_and_unpark),
	KTEST_CASE(bound_thread));

KTEST_SUITE(kthread_worker, "kthread.worker",
	KTEST_CASE(worker_items),
	KTEST_CASE(mod_delayed_work));
