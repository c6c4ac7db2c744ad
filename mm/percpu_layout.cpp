// The layout of the per-CPU first chunk: how large a CPU's unit is, how the
// possible CPUs are grouped by NUMA proximity (each group becomes one block
// of boot memory on its node), and how many units one allocation of the
// atom size holds; and the dump of that layout.
#include <zorva/kernel.h>
#include <zorva/bitops.h>
#include <zorva/log2.h>
#include <zorva/cpumask.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/bug.h>
#include "percpu_internal.h"

namespace {

// CPUs at most this far apart (both ways) share a group.
constexpr int kLocalDistance = 10;

unsigned int possible_cpu_count()
{
	unsigned int n = 0, cpu;
	for_each_possible_cpu(cpu)
		n++;
	return n;
}

// Groups the possible CPUs: a CPU joins the lowest group whose earlier
// members are all close to it. Returns the number of groups.
int group_cpus(pcpu_cpu_distance_fn cpu_distance, int *group_of, int *group_cnt)
{
	int nr_groups = 1;
	unsigned int cpu, other;
	for_each_possible_cpu(cpu) {
		int group = 0;
	again:
		for_each_possible_cpu(other) {
			if (other == cpu)
				break;
			if (group_of[other] == group && (cpu_distance(cpu, other) > kLocalDistance ||
			                                 cpu_distance(other, cpu) > kLocalDistance)) {
				group++;
				nr_groups = max(nr_groups, group + 1);
				goto again;
			}
		}
		group_of[cpu] = group;
		group_cnt[group]++;
	}
	return nr_groups;
}

// Units per allocation: from the most that divide the allocation into whole
// pages down, the last count before the number of allocations grows, among
// those that leave at most a third of the CPUs' worth of units unused.
size_t best_units_per_alloc(size_t alloc_size, size_t max_upa, const int *group_cnt, int nr_groups)
{
	unsigned int cpus = possible_cpu_count();
	size_t best = 0;
	int last_allocs = INT_MAX;
	for (size_t upa = max_upa; upa; upa--) {
		if (alloc_size % upa || !IS_ALIGNED(alloc_size / upa, (size_t)PAGE_SIZE))
			continue;
		int allocs = 0, wasted = 0;
		for (int g = 0; g < nr_groups; g++) {
			int this_allocs = (int)DIV_ROUND_UP((size_t)group_cnt[g], upa);
			allocs += this_allocs;
			wasted += this_allocs * (int)upa - group_cnt[g];
		}
		if (wasted > (int)(cpus / 3))
			continue;
		if (allocs > last_allocs)
			break;
		last_allocs = allocs;
		best = upa;
	}
	return best;
}

struct pcpu_layout *make_layout(size_t static_size, size_t reserved_size, size_t dyn_size,
                                size_t atom_size, size_t alloc_size, size_t upa, int nr_groups,
                                const int *group_of, const int *group_cnt, void *(*alloc)(size_t size))
{
	int nr_units = 0;
	for (int g = 0; g < nr_groups; g++)
		nr_units += (int)ALIGN((size_t)group_cnt[g], upa);

	size_t record = sizeof(struct pcpu_layout) + nr_groups * sizeof(struct pcpu_layout_group);
	size_t maps_at = ALIGN(record, sizeof(int));
	size_t total = maps_at + nr_units * sizeof(int);
	auto *ai = (struct pcpu_layout *)alloc(total);
	if (!ai)
		return nullptr;
	ai->static_size = static_size;
	ai->reserved_size = reserved_size;
	ai->dyn_size = dyn_size;
	ai->unit_size = alloc_size / upa;
	ai->atom_size = atom_size;
	ai->alloc_size = alloc_size;
	ai->record_size = total;
	ai->nr_groups = nr_groups;

	// Each group's units take its CPUs in order, then the unused marker.
	int *map = (int *)((char *)ai + maps_at);
	for (int g = 0; g < nr_groups; g++) {
		struct pcpu_layout_group *gi = &ai->groups[g];
		gi->cpu_map = map;
		int units = 0;
		unsigned int cpu;
		for_each_possible_cpu(cpu)
			if (group_of[cpu] == g)
				gi->cpu_map[units++] = (int)cpu;
		BUG_ON(units != group_cnt[g]);
		gi->unit_count = (int)ALIGN((size_t)units, upa);
		for (int u = units; u < gi->unit_count; u++)
			gi->cpu_map[u] = PCPU_UNIT_UNUSED;
		map += gi->unit_count;
	}
	BUG_ON(map != (int *)((char *)ai + total));
	return ai;
}

} // namespace

extern "C" {

struct pcpu_layout *pcpu_build_layout(size_t static_size, size_t reserved_size, size_t dyn_size,
                                      size_t atom_size, pcpu_cpu_distance_fn cpu_distance,
                                      void *(*alloc)(size_t size),
                                      void (*release)(void *ptr, size_t size))
{
	// The unit: the static, reserved and dynamic parts in whole pages, the
	// dynamic part taking what the rounding adds.
	size_t size_sum = ALIGN(static_size + reserved_size + max(dyn_size, PERCPU_DYNAMIC_EARLY_SIZE),
	                        (size_t)PAGE_SIZE);
	dyn_size = size_sum - static_size - reserved_size;
	size_t min_unit_size = max(size_sum, PCPU_MIN_UNIT_SIZE);
	size_t alloc_size = ALIGN(min_unit_size, atom_size);
	size_t max_upa = alloc_size / min_unit_size;
	while (alloc_size % max_upa || !IS_ALIGNED(alloc_size / max_upa, (size_t)PAGE_SIZE))
		max_upa--;

	size_t scratch = (nr_cpu_ids ? nr_cpu_ids : 1) * sizeof(int);
	int *group_of = (int *)alloc(scratch);
	int *group_cnt = (int *)alloc(scratch);
	struct pcpu_layout *ai = nullptr;
	if (group_of && group_cnt) {
		int nr_groups = group_cpus(cpu_distance, group_of, group_cnt);
		size_t upa = best_units_per_alloc(alloc_size, max_upa, group_cnt, nr_groups);
		BUG_ON(!upa);
		ai = make_layout(static_size, reserved_size, dyn_size, atom_size, alloc_size, upa, nr_groups,
		                 group_of, group_cnt, alloc);
	}
	if (group_of)
		release(group_of, scratch);
	if (group_cnt)
		release(group_cnt, scratch);
	return ai;
}

void pcpu_layout_dump(const char *lvl, const struct pcpu_layout *ai)
{
	int group_width = 1, cpu_width = 1;
	for (int v = ai->nr_groups; v >= 10; v /= 10)
		group_width++;
	for (int v = (int)possible_cpu_count(); v >= 10; v /= 10)
		cpu_width++;
	char empty_str[9];
	int dashes = min(cpu_width, 8);
	memset(empty_str, '-', (size_t)dashes);
	empty_str[dashes] = '\0';

	int upa = (int)(ai->alloc_size / ai->unit_size);
	int apl = 60 / (group_width + (cpu_width + 1) * upa + 3);
	apl = apl > 1 ? (int)rounddown_pow_of_two((unsigned long)apl) : 1;

	printk("%spcpu-alloc: s%zu r%zu d%zu u%zu alloc=%zu*%zu", lvl, ai->static_size,
	       ai->reserved_size, ai->dyn_size, ai->unit_size, ai->alloc_size, (size_t)upa);
	int alloc = 0, alloc_end = 0;
	for (int g = 0; g < ai->nr_groups; g++) {
		const struct pcpu_layout_group *gi = &ai->groups[g];
		BUG_ON(gi->unit_count % upa);
		int unit = 0;
		for (alloc_end += gi->unit_count / upa; alloc < alloc_end; alloc++) {
			if (!(alloc % apl)) {
				printk(KERN_CONT "\n");
				printk("%spcpu-alloc: ", lvl);
			}
			printk(KERN_CONT "[%0*d] ", group_width, g);
			for (int end = unit + upa; unit < end; unit++) {
				if (gi->cpu_map[unit] != PCPU_UNIT_UNUSED)
					printk(KERN_CONT "%0*d ", cpu_width, gi->cpu_map[unit]);
				else
					printk(KERN_CONT "%s ", empty_str);
			}
		}
	}
	printk(KERN_CONT "\n");
}

}
