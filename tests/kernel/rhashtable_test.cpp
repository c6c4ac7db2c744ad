// The resizable hash table in the kernel, on four CPUs: the table grows
// and shrinks under inserts and removals on this CPU while the other CPUs
// look up every entry that must be there, without a miss; the bucket locks
// (nested across tables, bottom halves off) run under the lock validator.
// The resizes run on the system workqueue; the test waits for them.
#include "ktest.h"
#include "smp_fixture.h"
#include <zorva/rhashtable.h>
#include <zorva/smp.h>
#include <zorva/cpumask.h>
#include <zorva/debug_locks.h>
#include <zorva/sched.h>
#include <zorva/workqueue.h>

namespace {

constexpr int kItems = 1000;
constexpr int kKept = 100;

struct item {
	u32 key;
	struct rhash_head node;
};

item items[kItems];
struct rhashtable table;

// What the readers check: items [first, last) must be found.
int first_visible;
int last_visible;
bool stop_readers;
int readers_running;
unsigned long misses;
unsigned long lookups;

void reader(void *)
{
	__atomic_add_fetch(&readers_running, 1, __ATOMIC_SEQ_CST);
	while (!__atomic_load_n(&stop_readers, __ATOMIC_ACQUIRE)) {
		int first = __atomic_load_n(&first_visible, __ATOMIC_ACQUIRE);
		int last = __atomic_load_n(&last_visible, __ATOMIC_ACQUIRE);
		for (int i = first; i < last; i++) {
			u32 key = items[i].key;
			// A miss of an item removed since this pass began is none: the
			// lookup that saw the removal also sees the new first index.
			if (rhashtable_lookup_fast(&table, &key) != &items[i] &&
			    i >= __atomic_load_n(&first_visible, __ATOMIC_ACQUIRE))
				__atomic_add_fetch(&misses, 1, __ATOMIC_RELAXED);
			__atomic_add_fetch(&lookups, 1, __ATOMIC_RELAXED);
		}
	}
	__atomic_sub_fetch(&readers_running, 1, __ATOMIC_SEQ_CST);
}

// Waits until the resize the table scheduled, if any, has run.
void run_resize_work(void) { flush_work(&table.run_work); }

void grows_and_shrinks_under_lookups(struct ktest *t)
{
	KT_EXPECT(t, ktest_secondaries_up());
	struct rhashtable_params p = {};
	p.key_len = sizeof(u32);
	p.key_offset = offsetof(item, key);
	p.head_offset = offsetof(item, node);
	p.automatic_shrinking = true;
	KT_EXPECT_EQ(t, rhashtable_init(&table, &p), 0);
	for (int i = 0; i < kItems; i++)
		items[i].key = (u32)i * 2654435761U;

	// Readers on every other CPU, in their cross-CPU call, until stopped.
	int others = (int)num_online_cpus() - 1;
	preempt_disable();
	smp_call_function([](void *arg) { reader(arg); }, nullptr, 0);
	preempt_enable();
	while (__atomic_load_n(&readers_running, __ATOMIC_ACQUIRE) < others)
		cpu_relax();

	unsigned int largest = 0;
	int failed = 0;
	for (int i = 0; i < kItems; i++) {
		failed += rhashtable_lookup_insert_fast(&table, &items[i].node) != 0;
		__atomic_store_n(&last_visible, i + 1, __ATOMIC_RELEASE);
		if (i % 32 == 31)
			run_resize_work();
		largest = max(largest, table.tbl->size);
	}
	run_resize_work();
	KT_EXPECT_EQ(t, failed, 0);
	KT_EXPECT(t, largest >= 1024);

	// The readers keep checking the kept tail while the rest goes.
	__atomic_store_n(&first_visible, kItems - kKept, __ATOMIC_RELEASE);
	for (int i = 0; i < kItems - kKept; i++) {
		failed += rhashtable_remove_fast(&table, &items[i].node) != 0;
		if (i % 32 == 31)
			run_resize_work();
	}
	run_resize_work();
	KT_EXPECT_EQ(t, failed, 0);
	KT_EXPECT(t, table.tbl->size <= 256);

	__atomic_store_n(&stop_readers, true, __ATOMIC_RELEASE);
	while (__atomic_load_n(&readers_running, __ATOMIC_ACQUIRE))
		cpu_relax();
	KT_EXPECT_EQ(t, misses, 0);
	KT_EXPECT(t, others == 0 || lookups > 0);
	KT_EXPECT_EQ(t, atomic_read(&table.nelems), kKept);
	for (int i = kItems - kKept; i < kItems; i++) {
		u32 key = items[i].key;
		KT_EXPECT(t, rhashtable_lookup_fast(&table, &key) == &items[i]);
	}
	rhashtable_destroy(&table);
	KT_EXPECT_EQ(t, debug_locks, 1);
}

} // namespace

KTEST_SUITE_IN_THREADS(rhashtable, "rhashtable", KTEST_CASE(grows_and_shrinks_under_lookups));
