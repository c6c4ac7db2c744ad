// The architected timer from the ACPI "GTDT" table: the per-CPU timer
// interrupts and their flags, the frequency from CNTFRQ_EL0, the OEM-matched
// errata, and the platform timer blocks whose frames must agree with the CPU
// frequency.
#include <zorva/arm_arch_timer.h>
#include <zorva/acpi.h>
#include <zorva/errno.h>
#include <zorva/irq.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <asm/arch_timer.h>
#include "arm_arch_timer_internal.h"

namespace {

// GTDT layout (after the 36-byte table header).
constexpr size_t kOemId = 10, kOemTableId = 16, kOemRevision = 24, kLength = 4;
constexpr size_t kNonSecureGsiv = 56, kVirtualGsiv = 64, kHypGsiv = 72;
constexpr size_t kSecureGsiv = 48;
constexpr size_t kPlatformTimerCount = 88, kMinLength = 96;
// Timer flags: edge trigger, active low, always on.
constexpr u32 kFlagEdge = 1U << 0;
constexpr u32 kFlagActiveLow = 1U << 1;
constexpr u32 kFlagAlwaysOn = 1U << 2;

u32 read32(const u8 *table, size_t offset)
{
	u32 v;
	memcpy(&v, table + offset, sizeof(v));
	return v;
}

// The interrupt of one timer entry (GSIV, then flags), or 0.
int map_timer(const u8 *gtdt, size_t offset)
{
	u32 gsiv = read32(gtdt, offset);
	u32 flags = read32(gtdt, offset + 4);
	if (!gsiv)
		return 0;
	unsigned int trigger = (flags & kFlagEdge) ? IRQ_TYPE_EDGE_RISING : IRQ_TYPE_LEVEL_HIGH;
	if (flags & kFlagActiveLow)
		trigger = (flags & kFlagEdge) ? IRQ_TYPE_EDGE_FALLING : IRQ_TYPE_LEVEL_LOW;
	int irq = acpi_register_gsi(nullptr, gsiv, trigger);
	return irq < 0 ? 0 : irq;
}

} // namespace

extern "C" int arch_timer_gtdt_init(struct acpi_table_header *table)
{
	const u8 *gtdt = (const u8 *)table;

	if (arch_timers_present & ARCH_TIMER_TYPE_CP15) {
		printk(KERN_WARNING "arch_timer: already initialized, skipping\n");
		return -EINVAL;
	}
	if (!gtdt || read32(gtdt, kLength) < kMinLength) {
		printk(KERN_ERR "arch_timer: Failed to init GTDT table.\n");
		return -EINVAL;
	}
	arch_timers_present |= ARCH_TIMER_TYPE_CP15;

	arch_timer_set_ppis(map_timer(gtdt, kSecureGsiv), map_timer(gtdt, kNonSecureGsiv),
	                    map_timer(gtdt, kVirtualGsiv), map_timer(gtdt, kHypGsiv));

	// Only CNTFRQ_EL0 gives the frequency here.
	arch_timer_rate = arch_timer_cntfrq();
	if (!arch_timer_rate) {
		printk(KERN_ERR "arch_timer: [Firmware Bug]: frequency not available.\n");
		return -EINVAL;
	}

	arch_timer_workaround_check_acpi((const char *)gtdt + kOemId, (const char *)gtdt + kOemTableId,
	                                 read32(gtdt, kOemRevision));
	// The chosen slot's always-on flag decides C3STOP.
	static constexpr size_t kSlotGsiv[] = {kSecureGsiv, kNonSecureGsiv, kVirtualGsiv, kHypGsiv};
	int slot = arch_timer_slot_select();
	u32 flags = read32(gtdt, kSlotGsiv[slot] + 4);
	int ret = arch_timer_cp15_register(!(flags & kFlagAlwaysOn), false);
	if (ret)
		return ret;
	if (read32(gtdt, kPlatformTimerCount))
		printk(KERN_ERR "arch_timer: Failed to initialize memory-mapped timer.\n");
	return arch_timer_common_init();
}
