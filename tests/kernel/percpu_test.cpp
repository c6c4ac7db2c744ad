// Per-CPU memory on the running kernel: the static per-CPU section copied
// into each CPU's unit, the CPU number and offset in TPIDR_EL1, dynamic
// allocations zeroed in every unit, the size and alignment rules, and the
// whole first dynamic region allocated, a new chunk beyond it, and all of
// it given back.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/percpu.h>
#include <zorva/cpumask.h>
#include <zorva/gfp.h>
#include <zorva/slab.h>
#include <zorva/mm.h>
#include <zorva/vmalloc.h>
#include <asm/sysreg.h>
#include "../../mm/percpu_internal.h"

namespace {

DEFINE_PER_CPU(unsigned long, ktest_counter) = 41;

void static_section_in_every_unit(struct ktest *t)
{
	KT_EXPECT_EQ(t, read_sysreg(tpidr_el1), per_cpu_offset(0));
	KT_EXPECT_EQ(t, smp_processor_id(), 0);
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		KT_EXPECT_EQ(t, per_cpu(cpu_number, cpu), cpu);
		// The template's initial value reached every unit.
		KT_EXPECT(t, per_cpu(ktest_counter, cpu) >= 41);
	}
	this_cpu_inc(ktest_counter);
	KT_EXPECT_EQ(t, per_cpu(ktest_counter, 0), 42);
	this_cpu_add(ktest_counter, -1);

	// The boot CPU's copy lies in its unit of the first chunk, not in the
	// template.
	unsigned long copy = (unsigned long)this_cpu_ptr(&ktest_counter);
	KT_EXPECT(t, copy != (unsigned long)&ktest_counter);
	unsigned long canon = 0;
	KT_EXPECT(t, percpu_static_addr_check(copy, &canon));
	KT_EXPECT_EQ(t, canon, copy);
	static unsigned long plain;
	KT_EXPECT(t, !percpu_static_addr_test((unsigned long)&plain));
}

void dynamic_areas_are_zeroed_per_cpu(struct ktest *t)
{
	u64 *a = alloc_percpu(u64);
	u64 *b = alloc_percpu(u64);
	KT_EXPECT(t, a && b && a != b);
	if (!a || !b)
		return;
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		KT_EXPECT_EQ(t, *per_cpu_ptr(a, cpu), 0);
		*per_cpu_ptr(a, cpu) = cpu + 100;
	}
	for_each_possible_cpu(cpu)
		KT_EXPECT_EQ(t, *per_cpu_ptr(a, cpu), cpu + 100);
	KT_EXPECT_EQ(t, *this_cpu_ptr(a), 100);
	free_percpu(a);
	// The same place comes back zeroed.
	u64 *c = alloc_percpu(u64);
	KT_EXPECT(t, c == a);
	for_each_possible_cpu(cpu)
		KT_EXPECT(t, c && *per_cpu_ptr(c, cpu) == 0);
	free_percpu(c);
	free_percpu(b);
	free_percpu(nullptr);
}

void sizes_and_alignment(struct ktest *t)
{
	ktest_log::start();
	KT_EXPECT(t, __alloc_percpu(0, 4) == nullptr);
	KT_EXPECT(t, __alloc_percpu(65537, 4) == nullptr);
	KT_EXPECT(t, __alloc_percpu(64, 12) == nullptr);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("illegal size (0) or align (4) for percpu allocation\n"));
	KT_EXPECT(t, ktest_log::contains("illegal size (65540) or align (4) for percpu allocation\n"));
	KT_EXPECT(t, ktest_log::contains("illegal size (64) or align (12) for percpu allocation\n"));

	// Alignment 1 is served with the 4-byte granule; 6 bytes take 8.
	struct pcpu_chunk *chunk = pcpu_first_chunk;
	int before = chunk->bytes_free;
	void *p = __alloc_percpu(6, 1);
	KT_EXPECT(t, p != nullptr);
	KT_EXPECT_EQ(t, (unsigned long)p % 4, 0);
	KT_EXPECT_EQ(t, chunk->bytes_free, before - 8);
	free_percpu(p);
	KT_EXPECT_EQ(t, chunk->bytes_free, before);
	void *q = __alloc_percpu(256, 256);
	KT_EXPECT(t, q && (unsigned long)q % 256 == 0);
	free_percpu(q);
}

bool in_first_chunk(void *ptr)
{
	unsigned long unit0 = (unsigned long)per_cpu_ptr(ptr, 0) - pcpu_unit_offsets[0];
	unsigned long base = (unsigned long)pcpu_first_chunk->base_addr;
	return unit0 >= base && unit0 < base + pcpu_first_chunk->nr_pages * PAGE_SIZE;
}

// Takes the whole first dynamic region in 256-byte pieces and the rest in
// 4-byte ones (atomic requests: they never make a chunk), then goes on into
// a new chunk of kernel virtual areas, populated on demand; everything
// comes back.
void whole_first_chunk_and_beyond(struct ktest *t)
{
	struct pcpu_chunk *chunk = pcpu_first_chunk;
	int before = chunk->bytes_free;
	int max = before / 4 + 1;
	void **taken = (void **)kmalloc(max * sizeof(void *), GFP_KERNEL);
	KT_EXPECT(t, taken != nullptr);
	if (!taken)
		return;
	// The fullest chunk serves first; atomic requests may also land in the
	// populated pages the balance work keeps in stock elsewhere, and the
	// first such one ends each fill.
	int n = 0;
	auto fill = [&](size_t size, size_t align) {
		while (n < max && (taken[n] = __alloc_percpu_gfp(size, align, GFP_ATOMIC))) {
			if (!in_first_chunk(taken[n])) {
				free_percpu(taken[n]);
				break;
			}
			n++;
		}
	};
	fill(256, 8);
	int big = n;
	// No free run of 256 bytes is left (areas freed earlier, by the
	// workqueues' set-up say, may leave smaller holes anywhere).
	KT_EXPECT(t, chunk->longest_free * PCPU_MIN_ALLOC_SIZE < 256);
	fill(4, 4);
	KT_EXPECT_EQ(t, chunk->bytes_free, 0);
	KT_EXPECT_EQ(t, big * 256 + (n - big) * 4, before);
	for (int i = 0; i < n; i++)
		KT_EXPECT(t, in_first_chunk(taken[i]));

	// A full first chunk: the next ordinary request makes a chunk.
	u64 *far = (u64 *)__alloc_percpu(4096, 512);
	KT_EXPECT(t, far != nullptr);
	if (far) {
		KT_EXPECT(t, !in_first_chunk(far));
		KT_EXPECT_EQ(t, (unsigned long)far % 512, 0);
		unsigned int cpu;
		for_each_possible_cpu(cpu) {
			u64 *copy = per_cpu_ptr(far, cpu);
			KT_EXPECT(t, is_vmalloc_addr(copy));
			KT_EXPECT(t, copy[0] == 0 && copy[511] == 0);
			copy[0] = cpu + 1;
			copy[511] = cpu + 2;
		}
		void *here = this_cpu_ptr(far);
		struct page *page = vmalloc_to_page(here);
		KT_EXPECT(t, page && percpu_addr_to_phys(here) == page_to_phys(page) + offset_in_page(here));
		u64 *near = alloc_percpu(u64);
		KT_EXPECT(t, near && !in_first_chunk(near));
		free_percpu(near);
		free_percpu(far);
		// The free chunk is kept for the next request.
		u64 *again = (u64 *)__alloc_percpu(4096, 512);
		KT_EXPECT(t, again == far);
		free_percpu(again);
	}
	for (int i = 0; i < n; i++)
		free_percpu(taken[i]);
	KT_EXPECT_EQ(t, chunk->bytes_free, before);
	kfree(taken);
}

} // namespace

KTEST_SUITE(percpu, "percpu",
	KTEST_CASE(static_section_in_every_unit),
	KTEST_CASE(dynamic_areas_are_zeroed_per_cpu),
	KTEST_CASE(sizes_and_alignment),
	KTEST_CASE(whole_first_chunk_and_beyond));
