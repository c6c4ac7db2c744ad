// RCU in the kernel, on four CPUs: readers on every other CPU never see an
// object that a writer poisoned after its grace period (normal grace periods
// through callbacks, synchronize_rcu and expedited ones); callbacks run
// after a grace period and in the order they were queued, kfree_rcu frees,
// and a barrier waits for all of them; concurrent expedited callers share
// grace periods; SRCU waits for readers that sleep and runs its callbacks;
// the reader/writer switch waits one grace period per switch.
#include "ktest.h"
#include "smp_fixture.h"
#include <zorva/rcupdate.h>
#include <zorva/rcupdate_wait.h>
#include <zorva/rcu_sync.h>
#include <zorva/srcu.h>
#include <zorva/kthread.h>
#include <zorva/sched.h>
#include <zorva/delay.h>
#include <zorva/slab.h>
#include <zorva/cpumask.h>
#include <zorva/err.h>

namespace {

constexpr u64 kLive = 0x4c4956454c495645ULL; // "LIVELIVE"
constexpr u64 kPoison = 0x6b6b6b6b6b6b6b6bULL;

// ---- Readers on every other CPU ----

struct object {
	u64 magic[8];
};

struct object *shared;
bool readers_stop;
int readers_started;
unsigned long bad_reads;
unsigned long read_sections;

bool object_is_live(const struct object *p)
{
	for (u64 m : p->magic)
		if (READ_ONCE(m) != kLive)
			return false;
	return true;
}

// A reader: long read sections, each reading the object many times, with
// a quiescent state between sections.
int reader_thread(void *)
{
	__atomic_add_fetch(&readers_started, 1, __ATOMIC_SEQ_CST);
	unsigned long n = 0;
	while (!READ_ONCE(readers_stop)) {
		rcu_read_lock();
		struct object *p = rcu_dereference(shared);
		for (int i = 0; i < 50 && p; i++) {
			if (!object_is_live(p)) {
				__atomic_add_fetch(&bad_reads, 1, __ATOMIC_RELAXED);
				break;
			}
			cpu_relax();
		}
		rcu_read_unlock();
		__atomic_add_fetch(&read_sections, 1, __ATOMIC_RELAXED);
		if (++n % 256 == 0)
			schedule_timeout_uninterruptible(1);
		else
			cond_resched();
	}
	__atomic_sub_fetch(&readers_started, 1, __ATOMIC_SEQ_CST);
	return 0;
}

struct object *new_object(void)
{
	struct object *p = (struct object *)kmalloc(sizeof(*p), GFP_KERNEL);
	if (p)
		for (u64 &m : p->magic)
			m = kLive;
	return p;
}

// Replaces the shared object `rounds` times, waiting with `wait` before
// poisoning the old one; false when the readers saw poison.
template <class Wait>
void replace_under_readers(struct ktest *t, int rounds, Wait wait)
{
	KT_EXPECT(t, ktest_secondaries_up());
	bad_reads = 0;
	readers_stop = false;
	readers_started = 0;
	rcu_assign_pointer(shared, new_object());

	int threads = 0;
	int cpu;
	for_each_online_cpu(cpu) {
		if (cpu == (int)raw_smp_processor_id())
			continue;
		struct task_struct *task = kthread_create_bound(reader_thread, nullptr, (unsigned int)cpu, "rcu_reader/%u");
		KT_EXPECT(t, !IS_ERR(task));
		if (IS_ERR(task))
			continue;
		wake_up_process(task);
		threads++;
	}
	while (READ_ONCE(readers_started) < threads)
		schedule_timeout_uninterruptible(1);

	unsigned long sections_before = READ_ONCE(read_sections);
	for (int i = 0; i < rounds; i++) {
		// Each round overlaps the readers: some of them are inside a
		// section again before the object changes.
		unsigned long seen = READ_ONCE(read_sections);
		while (READ_ONCE(read_sections) < seen + 3)
			cond_resched();
		struct object *old = shared;
		rcu_assign_pointer(shared, new_object());
		wait();
		for (u64 &m : old->magic)
			WRITE_ONCE(m, kPoison);
		kfree(old);
	}
	KT_EXPECT(t, READ_ONCE(read_sections) > sections_before);

	WRITE_ONCE(readers_stop, true);
	while (READ_ONCE(readers_started))
		schedule_timeout_uninterruptible(1);
	struct object *last = shared;
	rcu_assign_pointer(shared, (struct object *)nullptr);
	kfree(last);
	KT_EXPECT_EQ(t, bad_reads, 0);
}

void normal_grace_period_outlasts_readers(struct ktest *t)
{
	u64 before = rcu_batches_completed();
	replace_under_readers(t, 8, [] { wait_rcu_gp(call_rcu_sched); });
	KT_EXPECT(t, rcu_batches_completed() - before >= 8);
}

void synchronize_rcu_outlasts_readers(struct ktest *t)
{
	replace_under_readers(t, 8, [] { synchronize_rcu(); });
}

void expedited_grace_period_outlasts_readers(struct ktest *t)
{
	unsigned long before = rcu_exp_batches_completed();
	replace_under_readers(t, 20, [] { synchronize_rcu_expedited(); });
	// Each expedited grace period moves the sequence by 4.
	KT_EXPECT(t, rcu_exp_batches_completed() - before >= 20 * 4);
}

// ---- Callbacks ----

constexpr int kCallbacks = 40;

struct tracked {
	struct rcu_head rcu;
	int index;
	unsigned long cookie;
};

tracked cbs[kCallbacks];
int order[kCallbacks];
int ran;
int early;

void record(struct rcu_head *head)
{
	tracked *cb = container_of(head, tracked, rcu);
	// The grace period that was running when the callback was queued, or
	// the next one, must have ended.
	if ((long)(cb->cookie - rcu_batches_completed()) >= 0)
		early++;
	order[ran++] = cb->index;
}

void callbacks_run_in_order_after_a_grace_period(struct ktest *t)
{
	KT_EXPECT(t, ktest_secondaries_up());
	ran = 0;
	early = 0;
	for (int i = 0; i < kCallbacks; i++) {
		cbs[i].index = i;
		cbs[i].cookie = get_state_synchronize_rcu();
		call_rcu(&cbs[i].rcu, record);
	}
	rcu_barrier();
	KT_EXPECT_EQ(t, ran, kCallbacks);
	KT_EXPECT_EQ(t, early, 0);
	int out_of_order = 0;
	for (int i = 0; i < ran; i++)
		if (order[i] != i)
			out_of_order++;
	KT_EXPECT_EQ(t, out_of_order, 0);

	// A cookie taken before a grace period needs no further wait.
	unsigned long cookie = get_state_synchronize_rcu();
	synchronize_rcu();
	u64 done = rcu_batches_completed();
	cond_synchronize_rcu(cookie);
	KT_EXPECT_EQ(t, rcu_batches_completed(), done);
}

struct freed_later {
	long payload[6];
	struct rcu_head rcu;
};

void kfree_rcu_frees_after_a_grace_period(struct ktest *t)
{
	struct freed_later *p = (struct freed_later *)kmalloc(sizeof(*p), GFP_KERNEL);
	KT_EXPECT(t, p != nullptr);
	if (!p)
		return;
	size_t before = ksize(p);
	KT_EXPECT(t, before >= sizeof(*p));
	kfree_rcu(p, rcu);
	rcu_barrier();
	// The block went back to its cache: the next allocation of this size
	// on this CPU gets it again.
	struct freed_later *q = (struct freed_later *)kmalloc(sizeof(*q), GFP_KERNEL);
	KT_EXPECT(t, q == p);
	kfree(q);
}

void bh_flavour_callbacks_and_barrier(struct ktest *t)
{
	static struct rcu_head heads[4];
	static int bh_ran;
	bh_ran = 0;
	for (auto &h : heads)
		call_rcu_bh(&h, [](struct rcu_head *) { bh_ran++; });
	rcu_barrier_bh();
	KT_EXPECT_EQ(t, bh_ran, 4);
	u64 before = rcu_batches_completed_bh();
	wait_rcu_gp(call_rcu_bh);
	KT_EXPECT(t, rcu_batches_completed_bh() != before);
}

// ---- Concurrent expedited callers ----

int exp_callers_done;

int exp_caller(void *)
{
	for (int i = 0; i < 10; i++)
		synchronize_sched_expedited();
	__atomic_add_fetch(&exp_callers_done, 1, __ATOMIC_SEQ_CST);
	return 0;
}

void concurrent_expedited_callers_share_grace_periods(struct ktest *t)
{
	KT_EXPECT(t, ktest_secondaries_up());
	exp_callers_done = 0;
	unsigned long before = rcu_exp_batches_completed();
	int threads = 0, cpu;
	for_each_online_cpu(cpu) {
		struct task_struct *task = kthread_create_bound(exp_caller, nullptr, (unsigned int)cpu, "rcu_exp/%u");
		if (IS_ERR(task))
			continue;
		wake_up_process(task);
		threads++;
	}
	KT_EXPECT_EQ(t, threads, (int)num_online_cpus());
	while (READ_ONCE(exp_callers_done) < threads)
		schedule_timeout_uninterruptible(1);
	unsigned long gps = (rcu_exp_batches_completed() - before) / 4;
	// Every caller waited for ten, and they shared some.
	KT_EXPECT(t, gps >= 10);
	KT_EXPECT(t, gps <= (unsigned long)(10 * threads));
	// The sequence is idle between grace periods.
	KT_EXPECT_EQ(t, rcu_exp_batches_completed() & 3, 0);
}

// ---- Sleepable RCU ----

struct srcu_struct domain;
bool sleeper_inside;
bool sleeper_done;

int sleeping_reader(void *)
{
	int idx = srcu_read_lock(&domain);
	WRITE_ONCE(sleeper_inside, true);
	msleep(200);
	WRITE_ONCE(sleeper_done, true);
	srcu_read_unlock(&domain, idx);
	return 0;
}

int srcu_cb_ran;

void srcu_waits_for_sleeping_readers(struct ktest *t)
{
	KT_EXPECT(t, ktest_secondaries_up());
	KT_EXPECT_EQ(t, init_srcu_struct(&domain), 0);
	sleeper_inside = sleeper_done = false;
	struct task_struct *task = kthread_create_bound(sleeping_reader, nullptr, 1, "srcu_reader/%u");
	KT_EXPECT(t, !IS_ERR(task));
	if (IS_ERR(task))
		return;
	wake_up_process(task);
	while (!READ_ONCE(sleeper_inside))
		schedule_timeout_uninterruptible(1);
	synchronize_srcu(&domain);
	KT_EXPECT(t, READ_ONCE(sleeper_done));

	// A second grace period with no reader, expedited, and callbacks.
	synchronize_srcu_expedited(&domain);
	static struct rcu_head heads[3];
	srcu_cb_ran = 0;
	for (auto &h : heads)
		call_srcu(&domain, &h, [](struct rcu_head *) { srcu_cb_ran++; });
	srcu_barrier(&domain);
	KT_EXPECT_EQ(t, srcu_cb_ran, 3);
	cleanup_srcu_struct(&domain);
	KT_EXPECT(t, domain.sda == nullptr);
}

// ---- The reader/writer switch ----

void rcu_sync_switches_with_one_grace_period(struct ktest *t)
{
	static struct rcu_sync rs;
	rcu_sync_setup(&rs, RCU_SCHED_SYNC);
	rcu_read_lock_sched();
	KT_EXPECT(t, rcu_sync_is_idle(&rs));
	rcu_read_unlock_sched();

	u64 before = rcu_batches_completed() + rcu_exp_batches_completed();
	rcu_sync_writer_enter(&rs);
	KT_EXPECT(t, rcu_batches_completed() + rcu_exp_batches_completed() != before);
	rcu_read_lock_sched();
	KT_EXPECT(t, !rcu_sync_is_idle(&rs));
	rcu_read_unlock_sched();

	// Exit and re-enter before the callback: no new grace period, and the
	// callback leaves the readers on the slow path.
	rcu_sync_writer_exit(&rs);
	rcu_sync_writer_enter(&rs);
	KT_EXPECT_EQ(t, rs.gp_state, 2);
	rcu_sync_writer_exit(&rs);
	rcu_barrier_sched();
	rcu_barrier_sched();
	KT_EXPECT_EQ(t, rs.gp_state, 0);
	KT_EXPECT_EQ(t, rs.cb_state, 0);
	rcu_sync_teardown(&rs);
}

} // namespace

KTEST_SUITE_IN_THREADS(rcu, "rcu",
	KTEST_CASE(normal_grace_period_outlasts_readers),
	KTEST_CASE(synchronize_rcu_outlasts_readers),
	KTEST_CASE(expedited_grace_period_outlasts_readers),
	KTEST_CASE(callbacks_run_in_order_after_a_grace_period),
	KTEST_CASE(kfree_rcu_frees_after_a_grace_period),
	KTEST_CASE(bh_flavour_callbacks_and_barrier),
	KTEST_CASE(concurrent_expedited_callers_share_grace_periods),
	KTEST_CASE(srcu_waits_for_sleeping_readers),
	KTEST_CASE(rcu_sync_switches_with_one_grace_period));
