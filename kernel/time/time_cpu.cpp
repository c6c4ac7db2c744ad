// The time code's per-CPU records. The boot CPU's are in the image, so that
// they exist before any allocator; the other possible CPUs get theirs from
// the page allocator at start-up, in one block.
#include <zorva/cpumask.h>
#include <zorva/gfp.h>
#include <zorva/init.h>
#include <zorva/panic.h>
#include "time_cpu.h"

namespace {
struct time_cpu_records boot_cpu_records;
} // namespace

extern "C" {

struct time_cpu_records *time_cpu_table[CONFIG_NR_CPUS] = {&boot_cpu_records};

struct tick_device *tick_device_of(unsigned int cpu) { return &time_cpu(cpu)->tick_device; }
struct tick_sched *tick_sched_of(unsigned int cpu) { return &time_cpu(cpu)->tick_sched; }
struct hrtimer_cpu_record *hrtimer_cpu_of(unsigned int cpu) { return &time_cpu(cpu)->hrtimer; }

void __init time_cpu_records_setup(void)
{
	unsigned int boot = smp_processor_id();
	unsigned int others = 0, cpu;

	if (boot != 0) {
		time_cpu_table[boot] = &boot_cpu_records;
		time_cpu_table[0] = nullptr;
	}
	for_each_possible_cpu(cpu) {
		if (cpu != boot)
			others++;
	}
	if (!others)
		return;
	auto *block = (struct time_cpu_records *)alloc_pages_exact(
		others * sizeof(struct time_cpu_records), GFP_NOWAIT | __GFP_ZERO);
	if (!block)
		panic("time: no memory for the timer records of %u CPUs\n", others);
	for_each_possible_cpu(cpu) {
		if (cpu != boot)
			time_cpu_table[cpu] = block++;
	}
}

}
