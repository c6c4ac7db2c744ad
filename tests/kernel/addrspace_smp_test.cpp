// ASIDs on four CPUs: each CPU's kernel thread borrows address spaces of its
// own that map different pages at the same user address, with the
// allocator narrowed to 8 ASIDs so that roll-overs happen all the time on
// every CPU; a read through the user address must always see the space's
// own page, also right after the page was unmapped and mapped again, and
// the spaces live on one CPU never share an ASID of the current generation.
#include "ktest.h"
#include "smp_fixture.h"
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/sched.h>
#include <zorva/kthread.h>
#include <zorva/completion.h>
#include <zorva/cpumask.h>
#include <zorva/uaccess.h>
#include <zorva/mm_area.h>
#include <zorva/mm_memory.h>
#include <asm/mmu_context.h>
#include <asm/pgtable.h>

namespace {

constexpr int kCpus = 4;
constexpr int kSpaces = 3;
constexpr int kRounds = 150;
constexpr unsigned long kAddr = 0x800000000UL;

struct worker {
	struct completion done;
	int errors;
	int reads;
};

struct worker workers[kCpus];

u64 value_of(int cpu, int space, int round) { return ((u64)cpu << 32) | ((u64)space << 16) | (u64)round; }

bool map_value(u64 value)
{
	if (vm_mmap_locked(nullptr, kAddr, PAGE_SIZE, PROT_READ | PROT_WRITE,
	                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, 0) != kAddr)
		return false;
	return !copy_to_user((void __user *)kAddr, &value, sizeof(value));
}

int asid_worker(void *arg)
{
	int cpu = (int)(long)arg;
	struct worker *w = &workers[cpu];
	struct mm_struct *spaces[kSpaces] = {};
	u64 expect[kSpaces] = {};

	for (int s = 0; s < kSpaces; s++) {
		spaces[s] = mm_alloc_blank();
		if (!spaces[s]) {
			w->errors++;
			continue;
		}
		arm64_mmap_layout(spaces[s]);
		use_mm(spaces[s]);
		expect[s] = value_of(cpu, s, 0);
		w->errors += !map_value(expect[s]);
	}
	for (int round = 1; round <= kRounds; round++) {
		for (int s = 0; s < kSpaces; s++) {
			if (!spaces[s])
				continue;
			use_mm(spaces[s]);
			u64 id = atomic64_read(&spaces[s]->context_id);
			for (int o = 0; o < kSpaces; o++)
				w->errors += o != s && spaces[o] && atomic64_read(&spaces[o]->context_id) == (s64)id;
			u64 v = 0;
			w->errors += copy_from_user(&v, (const void __user *)kAddr, sizeof(v)) != 0;
			w->errors += v != expect[s];
			w->reads++;
			// A page unmapped here is gone, and a new one takes its place.
			if ((round + s) % 10 == 0) {
				w->errors += vm_munmap(kAddr, PAGE_SIZE) != 0;
				w->errors += copy_from_user(&v, (const void __user *)kAddr, sizeof(v)) == 0;
				expect[s] = value_of(cpu, s, round);
				w->errors += !map_value(expect[s]);
			}
		}
		if (round % 16 == 0)
			schedule();
	}
	for (int s = 0; s < kSpaces; s++) {
		if (!spaces[s])
			continue;
		use_mm(spaces[s]);
		unuse_mm(spaces[s]);
		mmput(spaces[s]);
	}
	complete(&w->done);
	return 0;
}

void rollovers_on_four_cpus_leave_no_stale_translation(struct ktest *t)
{
	KT_EXPECT(t, ktest_secondaries_up());
	KT_EXPECT(t, num_online_cpus() >= kCpus);
	if (num_online_cpus() < kCpus)
		return;
	arm64_asid_set_bits_for_test(3);
	u64 generation = arm64_asid_generation();

	struct task_struct *tasks[kCpus] = {};
	for (int cpu = 0; cpu < kCpus; cpu++) {
		workers[cpu] = {};
		init_completion(&workers[cpu].done);
		tasks[cpu] = kthread_create(asid_worker, (void *)(long)cpu, "asid/%d", cpu);
		KT_EXPECT(t, !IS_ERR(tasks[cpu]));
		if (IS_ERR(tasks[cpu])) {
			tasks[cpu] = nullptr;
			continue;
		}
		kthread_bind(tasks[cpu], cpu);
	}
	for (int cpu = 0; cpu < kCpus; cpu++)
		if (tasks[cpu])
			wake_up_process(tasks[cpu]);
	for (int cpu = 0; cpu < kCpus; cpu++) {
		if (!tasks[cpu])
			continue;
		wait_for_completion(&workers[cpu].done);
		KT_EXPECT_EQ(t, workers[cpu].errors, 0);
		KT_EXPECT_EQ(t, workers[cpu].reads, kRounds * kSpaces);
	}
	// Twelve live spaces over seven ASIDs: the generation (8 per
	// roll-over) moved on many times.
	KT_EXPECT(t, arm64_asid_generation() >= generation + 8 * 16);
	arm64_asid_set_bits_for_test(16);
}

} // namespace

KTEST_SUITE_IN_THREADS(addrspace_smp, "addrspace_smp",
                       KTEST_CASE(rollovers_on_four_cpus_leave_no_stale_translation));
