// Per-CPU reference counts and tag pools in the kernel, on the real per-CPU
// allocator: an atomic-mode reference killed and dropped to zero releases
// once; a per-CPU reference keeps its count across a switch back from a
// dead start; a killed per-CPU reference waits for the grace period before
// it folds (the collapse itself is tested on the host); a tag pool hands out
// every tag once.
#include "ktest.h"
#include <zorva/percpu-refcount.h>
#include <zorva/percpu_ida.h>
#include <zorva/sched.h>
#include <zorva/errno.h>

namespace {

int releases;
void count_release(struct percpu_ref *) { releases++; }

void atomic_mode_drops_to_zero_once(struct ktest *t)
{
	struct percpu_ref ref;
	releases = 0;
	KT_EXPECT_EQ(t, percpu_ref_init(&ref, count_release, PERCPU_REF_INIT_ATOMIC, GFP_KERNEL), 0);
	percpu_ref_get_many(&ref, 2);
	KT_EXPECT(t, percpu_ref_tryget_live(&ref));
	percpu_ref_kill(&ref);
	KT_EXPECT(t, percpu_ref_is_dying(&ref));
	KT_EXPECT(t, !percpu_ref_tryget_live(&ref));
	percpu_ref_put_many(&ref, 2);
	KT_EXPECT_EQ(t, releases, 0);
	percpu_ref_put(&ref);
	KT_EXPECT_EQ(t, releases, 1);
	KT_EXPECT(t, percpu_ref_is_zero(&ref));
	percpu_ref_exit(&ref);
}

void per_cpu_mode_from_a_dead_start(struct ktest *t)
{
	// Static: the switch's grace-period callback may run after the case.
	static struct percpu_ref ref;
	releases = 0;
	KT_EXPECT_EQ(t, percpu_ref_init(&ref, count_release, PERCPU_REF_INIT_DEAD, GFP_KERNEL), 0);
	KT_EXPECT(t, percpu_ref_is_zero(&ref));
	percpu_ref_reinit(&ref);
	KT_EXPECT(t, !percpu_ref_is_dying(&ref));
	KT_EXPECT(t, !percpu_ref_is_zero(&ref));
	KT_EXPECT_EQ(t, ref.percpu_count_ptr & __PERCPU_REF_ATOMIC_DEAD, 0);
	for (int i = 0; i < 100; i++)
		percpu_ref_get(&ref);
	for (int i = 0; i < 100; i++)
		percpu_ref_put(&ref);
	KT_EXPECT_EQ(t, *this_cpu_ptr((unsigned long *)ref.percpu_count_ptr), 0);

	// Killed: gets and puts go to the shared count at once, the fold waits
	// for the grace period, and nothing is released before it.
	percpu_ref_kill(&ref);
	KT_EXPECT(t, percpu_ref_is_dying(&ref));
	KT_EXPECT(t, ref.confirm_switch != nullptr);
	KT_EXPECT_EQ(t, releases, 0);
}

void tag_pool_hands_out_each_tag_once(struct ktest *t)
{
	struct percpu_ida pool;
	KT_EXPECT_EQ(t, percpu_ida_init(&pool, 100), 0);
	static int seen[100];
	int dupes = 0, bad = 0;
	for (int i = 0; i < 100; i++) {
		int tag = percpu_ida_alloc(&pool, TASK_RUNNING);
		if (tag < 0 || tag >= 100)
			bad++;
		else if (seen[tag]++)
			dupes++;
	}
	KT_EXPECT_EQ(t, bad, 0);
	KT_EXPECT_EQ(t, dupes, 0);
	KT_EXPECT_EQ(t, percpu_ida_alloc(&pool, TASK_RUNNING), -ENOSPC);
	for (unsigned int tag = 0; tag < 100; tag++)
		percpu_ida_free(&pool, tag);
	int free_seen = 0;
	percpu_ida_for_each_free(&pool, [](unsigned int, void *d) { ++*(int *)d; return 0; }, &free_seen);
	KT_EXPECT_EQ(t, free_seen, 100);
	percpu_ida_destroy(&pool);
}

} // namespace

KTEST_SUITE(percpu_ref, "percpu_ref",
	KTEST_CASE(atomic_mode_drops_to_zero_once),
	KTEST_CASE(per_cpu_mode_from_a_dead_start),
	KTEST_CASE(tag_pool_hands_out_each_tag_once));
