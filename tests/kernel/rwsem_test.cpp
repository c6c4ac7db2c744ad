// Reader-writer semaphores on four CPUs: readers share, writers exclude
// everyone (a pair of counters that writers keep equal and readers check);
// the count's encoding as readers, a writer and waiters come and go; a
// writer queued behind readers holds off later readers and goes first;
// downgrade lets queued readers in; a killable writer's wait; the
// trylocks. Then the per-CPU read-write semaphores: a writer waits out
// the readers inside, readers that come meanwhile wait for it, a try
// fails during a write, a reader may leave on another CPU.
#include "ktest.h"
#include "lock_threads.h"
#include <zorva/rwsem.h>
#include <zorva/percpu-rwsem.h>
#include <zorva/cpumask.h>
#include <zorva/smp.h>
#include <zorva/errno.h>
#include <asm/sysreg.h>

namespace {

constexpr long kWaiting = RWSEM_WAITING_BIAS;

// ---- Mutual exclusion under contention (readers sharing is shown below) ----

struct pair_state {
	struct rw_semaphore sem;
	long a, b;		// equal whenever no writer is inside
	int torn;		// readers that saw them differ
};

int mixed_worker(void *arg)
{
	auto *s = static_cast<struct pair_state *>(arg);
	int cpu = (int)smp_processor_id();

	for (int i = 0; i < 2000; i++) {
		if ((i + cpu) % 4 == 0) {
			down_write(&s->sem);
			long a = READ_ONCE(s->a);
			WRITE_ONCE(s->a, a + 1);
			for (int k = 0; k < 20; k++)
				cpu_relax();
			WRITE_ONCE(s->b, READ_ONCE(s->b) + 1);
			up_write(&s->sem);
		} else {
			down_read(&s->sem);
			if (READ_ONCE(s->a) != READ_ONCE(s->b))
				__atomic_add_fetch(&s->torn, 1, __ATOMIC_RELAXED);
			for (int k = 0; k < 20; k++)
				cpu_relax();
			if (READ_ONCE(s->a) != READ_ONCE(s->b))
				__atomic_add_fetch(&s->torn, 1, __ATOMIC_RELAXED);
			up_read(&s->sem);
		}
		if (i % 64 == 0)
			schedule_timeout_uninterruptible(0);
	}
	return 0;
}

void readers_and_writers_contend(struct ktest *t)
{
	static struct pair_state s;
	struct lock_thread th[4];

	init_rwsem(&s.sem);
	s.a = s.b = 0;
	s.torn = 0;
	for (int i = 0; i < 4; i++)
		KT_EXPECT(t, lock_thread_start(&th[i], mixed_worker, &s, i));
	for (int i = 0; i < 4; i++)
		KT_EXPECT_EQ(t, lock_thread_finish(&th[i]), 0);
	// Each CPU wrote on every fourth round.
	KT_EXPECT_EQ(t, s.a, 4 * 500);
	KT_EXPECT_EQ(t, s.b, s.a);
	KT_EXPECT_EQ(t, s.torn, 0);
	KT_EXPECT_EQ(t, s.sem.count, 0);
	KT_EXPECT(t, list_empty(&s.sem.wait_list));
}

// ---- Queueing order and the count ----

struct order_log {
	struct rw_semaphore *sem;
	int next;		// the next position to hand out
	int writer_at;		// when the writer got in
	int reader_at;		// when the late reader got in
	int writer_ret;
};

int queued_writer(void *arg)
{
	auto *o = static_cast<struct order_log *>(arg);
	down_write(o->sem);
	o->writer_at = __atomic_fetch_add(&o->next, 1, __ATOMIC_SEQ_CST);
	schedule_timeout_uninterruptible(2);
	up_write(o->sem);
	return 0;
}

int killable_writer(void *arg)
{
	auto *o = static_cast<struct order_log *>(arg);
	o->writer_ret = down_write_killable(o->sem);
	lock_clear_signal();
	if (!o->writer_ret)
		up_write(o->sem);
	return 0;
}

int late_reader(void *arg)
{
	auto *o = static_cast<struct order_log *>(arg);
	down_read(o->sem);
	o->reader_at = __atomic_fetch_add(&o->next, 1, __ATOMIC_SEQ_CST);
	up_read(o->sem);
	return 0;
}

struct held_reader {
	struct rw_semaphore *sem;
	int release;
};

int second_reader(void *arg)
{
	auto *r = static_cast<struct held_reader *>(arg);
	down_read(r->sem);
	while (!__atomic_load_n(&r->release, __ATOMIC_ACQUIRE))
		schedule_timeout_uninterruptible(1);
	up_read(r->sem);
	return 0;
}

bool waiters(struct rw_semaphore *sem, int n)
{
	int count = 0;
	for (struct list_head *p = sem->wait_list.next; p != &sem->wait_list; p = p->next)
		count++;
	return count == n;
}

// Two readers hold the semaphore; a writer queues and adds the waiting
// bias; a later reader sees the negative count, fails a try and queues
// behind the writer; the writer gets in before it.
void writer_goes_before_later_readers(struct ktest *t)
{
	static DECLARE_RWSEM(sem);
	struct order_log o = {&sem, 0, -1, -1, 0};
	struct held_reader r2 = {&sem, 0};
	struct lock_thread reader2, writer, reader3;

	down_read(&sem);
	KT_EXPECT(t, lock_thread_start(&reader2, second_reader, &r2, -1));
	KT_EXPECT(t, lock_wait_until([&] { return sem.count == 2; }));
	KT_EXPECT(t, lock_thread_start(&writer, queued_writer, &o, -1));
	KT_EXPECT(t, lock_wait_until([&] { return waiters(&sem, 1) && lock_thread_sleeps(&writer); }));
	KT_EXPECT_EQ(t, sem.count, 2 + kWaiting);
	KT_EXPECT_EQ(t, down_read_trylock(&sem), 0);
	KT_EXPECT_EQ(t, down_write_trylock(&sem), 0);

	KT_EXPECT(t, lock_thread_start(&reader3, late_reader, &o, -1));
	KT_EXPECT(t, lock_wait_until([&] { return waiters(&sem, 2) && lock_thread_sleeps(&reader3); }));
	up_read(&sem);
	KT_EXPECT_EQ(t, sem.count, 1 + kWaiting);
	__atomic_store_n(&r2.release, 1, __ATOMIC_RELEASE);
	KT_EXPECT_EQ(t, lock_thread_finish(&reader2), 0);
	KT_EXPECT_EQ(t, lock_thread_finish(&writer), 0);
	KT_EXPECT_EQ(t, lock_thread_finish(&reader3), 0);
	KT_EXPECT_EQ(t, o.writer_at, 0);
	KT_EXPECT_EQ(t, o.reader_at, 1);
	KT_EXPECT_EQ(t, sem.count, 0);
	KT_EXPECT(t, sem.owner == nullptr || sem.owner == RWSEM_READER_OWNED);
}

int blocked_reader(void *arg)
{
	auto *sem = static_cast<struct rw_semaphore *>(arg);
	down_read(sem);
	// Held until the downgrader lets go of its own read hold.
	while (__atomic_load_n(&sem->count, __ATOMIC_ACQUIRE) > 2)
		schedule_timeout_uninterruptible(1);
	up_read(sem);
	return 0;
}

// A writer downgrades while two readers wait: both get in beside it.
void downgrade_lets_readers_in(struct ktest *t)
{
	static DECLARE_RWSEM(sem);
	struct lock_thread r[2];

	down_write(&sem);
	KT_EXPECT_EQ(t, sem.count, RWSEM_ACTIVE_WRITE_BIAS);
	KT_EXPECT(t, sem.owner == current);
	for (auto &th : r)
		KT_EXPECT(t, lock_thread_start(&th, blocked_reader, &sem, -1));
	KT_EXPECT(t, lock_wait_until([&] { return waiters(&sem, 2); }));
	downgrade_write(&sem);
	KT_EXPECT(t, lock_wait_until([&] { return sem.count == 3; }));
	KT_EXPECT(t, list_empty(&sem.wait_list));
	KT_EXPECT(t, sem.owner == RWSEM_READER_OWNED);
	up_read(&sem);
	for (auto &th : r)
		KT_EXPECT_EQ(t, lock_thread_finish(&th), 0);
	KT_EXPECT_EQ(t, sem.count, 0);
}

// A killable writer asleep behind a reader: a signal that is not a kill
// leaves it waiting; released, it gets the lock and the count is whole.
void killable_writer_waits_through_signals(struct ktest *t)
{
	static DECLARE_RWSEM(sem);
	struct order_log o = {&sem, 0, -1, -1, 1};
	struct lock_thread w;

	down_read(&sem);
	KT_EXPECT(t, lock_thread_start(&w, killable_writer, &o, -1));
	KT_EXPECT(t, lock_wait_until([&] { return waiters(&sem, 1) && lock_thread_sleeps(&w); }));
	lock_thread_signal(w.task);
	schedule_timeout_uninterruptible(3);
	KT_EXPECT(t, !lock_thread_done(&w));
	KT_EXPECT_EQ(t, sem.count, 1 + kWaiting);
	up_read(&sem);
	KT_EXPECT_EQ(t, lock_thread_finish(&w), 0);
	KT_EXPECT_EQ(t, o.writer_ret, 0);
	KT_EXPECT_EQ(t, sem.count, 0);
}

// ---- Per-CPU read-write semaphores ----

struct pcpu_state {
	struct percpu_rw_semaphore *sem;
	int writer_in;		// the writer holds it
	int reader_in;		// a late reader got in
	int release;		// the writer lets go
};

int pcpu_writer(void *arg)
{
	auto *s = static_cast<struct pcpu_state *>(arg);
	percpu_down_write(s->sem);
	__atomic_store_n(&s->writer_in, 1, __ATOMIC_RELEASE);
	while (!__atomic_load_n(&s->release, __ATOMIC_ACQUIRE))
		schedule_timeout_uninterruptible(1);
	percpu_up_write(s->sem);
	return 0;
}

int pcpu_late_reader(void *arg)
{
	auto *s = static_cast<struct pcpu_state *>(arg);
	percpu_down_read(s->sem);
	__atomic_store_n(&s->reader_in, 1, __ATOMIC_RELEASE);
	percpu_up_read(s->sem);
	return 0;
}

unsigned int counter_sum(struct percpu_rw_semaphore *sem)
{
	unsigned int sum = 0;
	int cpu;
	for_each_possible_cpu(cpu)
		sum += *per_cpu_ptr(sem->read_count, cpu);
	return sum;
}

// A reader inside (entered on CPU 1, leaving on CPU 2) holds off a writer;
// once the writer is in, a try fails without a trace, and a reader that
// comes waits until the writer leaves.
void percpu_writer_waits_out_readers(struct ktest *t)
{
	static struct percpu_rw_semaphore sem;
	struct pcpu_state s = {&sem, 0, 0, 0};
	struct lock_thread writer, reader;

	KT_EXPECT_EQ(t, percpu_init_rwsem(&sem), 0);
	set_cpus_allowed_ptr(current, cpumask_of(1));
	percpu_down_read(&sem);
	KT_EXPECT_EQ(t, *per_cpu_ptr(sem.read_count, 1), 1u);
	set_cpus_allowed_ptr(current, cpumask_of(2));
	KT_EXPECT(t, lock_thread_start(&writer, pcpu_writer, &s, -1));
	KT_EXPECT(t, lock_wait_until([&] { return READ_ONCE(sem.readers_block) && lock_thread_sleeps(&writer); }));
	schedule_timeout_uninterruptible(2);
	KT_EXPECT_EQ(t, __atomic_load_n(&s.writer_in, __ATOMIC_ACQUIRE), 0);
	percpu_up_read(&sem);
	KT_EXPECT_EQ(t, *per_cpu_ptr(sem.read_count, 2), 0xffffffffu);
	KT_EXPECT(t, lock_wait_until([&] { return __atomic_load_n(&s.writer_in, __ATOMIC_ACQUIRE) == 1; }));
	KT_EXPECT_EQ(t, counter_sum(&sem), 0u);

	unsigned int before = *this_cpu_ptr(sem.read_count);
	KT_EXPECT_EQ(t, percpu_down_read_trylock(&sem), 0);
	KT_EXPECT_EQ(t, *this_cpu_ptr(sem.read_count), before);

	KT_EXPECT(t, lock_thread_start(&reader, pcpu_late_reader, &s, -1));
	schedule_timeout_uninterruptible(3);
	KT_EXPECT_EQ(t, __atomic_load_n(&s.reader_in, __ATOMIC_ACQUIRE), 0);
	__atomic_store_n(&s.release, 1, __ATOMIC_RELEASE);
	KT_EXPECT_EQ(t, lock_thread_finish(&writer), 0);
	KT_EXPECT_EQ(t, lock_thread_finish(&reader), 0);
	KT_EXPECT_EQ(t, s.reader_in, 1);
	KT_EXPECT_EQ(t, counter_sum(&sem), 0u);
	KT_EXPECT_EQ(t, percpu_down_read_trylock(&sem), 1);
	percpu_up_read(&sem);
	percpu_free_rwsem(&sem);
	KT_EXPECT(t, sem.read_count == nullptr);

	// Freeing a record that was never set up does nothing.
	static struct percpu_rw_semaphore never;
	percpu_free_rwsem(&never);
	KT_EXPECT(t, never.read_count == nullptr);
	set_cpus_allowed_ptr(current, cpu_possible_mask);
}

} // namespace

KTEST_SUITE_IN_THREADS(rwsem, "rwsem",
	KTEST_CASE(readers_and_writers_contend),
	KTEST_CASE(writer_goes_before_later_readers),
	KTEST_CASE(downgrade_lets_readers_in),
	KTEST_CASE(killable_writer_waits_through_signals),
	KTEST_CASE(percpu_writer_waits_out_readers));
