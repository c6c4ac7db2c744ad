// The architected timer on an ACPI machine: the per-CPU timer interrupts
// and their always-on flags from the generic timer description table, the
// frequency from CNTFRQ_EL0 only, the OEM-matched errata, and the
// memory-mapped timer blocks, whose frames must agree with the CPU
// frequency.
#include <zorva/arm_arch_timer.h>
#include <zorva/acpi.h>
#include <zorva/errno.h>
#include <zorva/gfp.h>
#include <zorva/printk.h>
#include <zorva/slab.h>
#include <asm/arch_timer.h>
#include "arm_arch_timer_internal.h"

namespace {

// ACPI table header: OEM id, OEM table id, OEM revision.
constexpr size_t kOemId = 10, kOemTableId = 16, kOemRevision = 24;

// Sets up the best frame of the first block that has one. Every valid
// frame must count at the CPU's frequency, or none is used.
int mem_timers_init(int platform_timer_count)
{
	auto *timers = (struct arch_timer_mem *)kzalloc(
		(size_t)platform_timer_count * sizeof(struct arch_timer_mem), GFP_KERNEL);
	if (!timers)
		return -ENOMEM;

	int timer_count = 0;
	int ret = gtdt_timer_mem_init(timers, &timer_count);
	if (ret || !timer_count)
		goto out;

	for (int i = 0; i < timer_count; i++) {
		for (auto &frame : timers[i].frame) {
			if (!frame.valid)
				continue;
			u32 rate = arch_timer_mem_frame_get_cntfrq(&frame);
			if (!rate || rate == arch_timer_rate)
				continue;
			printk(KERN_ERR "arch_timer: [Firmware Bug]: CNTFRQ mismatch: frame @ %pa: "
			                "(0x%08lx), CPU: (0x%08lx)\n",
			       &frame.cntbase, (unsigned long)rate, (unsigned long)arch_timer_rate);
			printk(KERN_ERR "arch_timer: Disabling MMIO timers due to CNTFRQ mismatch\n");
			ret = -EINVAL;
			goto out;
		}
	}

	for (int i = 0; i < timer_count; i++) {
		struct arch_timer_mem_frame *best = arch_timer_mem_find_best_frame(&timers[i]);
		if (best) {
			ret = arch_timer_mem_frame_register(best);
			break;
		}
	}
out:
	kfree(timers);
	return ret;
}

u32 read32(const u8 *table, size_t offset)
{
	u32 v;
	__builtin_memcpy(&v, table + offset, sizeof(v));
	return v;
}

} // namespace

extern "C" int arch_timer_gtdt_init(struct acpi_table_header *table)
{
	if (arch_timers_present & ARCH_TIMER_TYPE_CP15) {
		printk(KERN_WARNING "arch_timer: already initialized, skipping\n");
		return -EINVAL;
	}
	int platform_timer_count = 0;
	int ret = acpi_gtdt_init(table, &platform_timer_count);
	if (ret < 0) {
		printk(KERN_ERR "arch_timer: Failed to init GTDT table.\n");
		return ret;
	}
	arch_timers_present |= ARCH_TIMER_TYPE_CP15;

	arch_timer_set_ppis(0, gtdt_map_timer_ppi(ARCH_TIMER_PHYS_NONSECURE_PPI),
	                    gtdt_map_timer_ppi(ARCH_TIMER_VIRT_PPI),
	                    gtdt_map_timer_ppi(ARCH_TIMER_HYP_PPI));

	// Only CNTFRQ_EL0 gives the frequency here.
	arch_timer_rate = arch_timer_cntfrq();
	if (!arch_timer_rate) {
		printk(KERN_ERR "arch_timer: [Firmware Bug]: frequency not available.\n");
		return -EINVAL;
	}

	int slot = arch_timer_slot_select();
	bool c3stop = gtdt_timer_stops_in_c3(slot);
	const u8 *header = (const u8 *)table;
	arch_timer_workaround_check_acpi((const char *)header + kOemId,
	                                 (const char *)header + kOemTableId,
	                                 read32(header, kOemRevision));
	ret = arch_timer_cp15_register(c3stop, false);
	if (ret)
		return ret;
	if (platform_timer_count && mem_timers_init(platform_timer_count))
		printk(KERN_ERR "arch_timer: Failed to initialize memory-mapped timer.\n");
	return arch_timer_common_init();
}
