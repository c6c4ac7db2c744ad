// The architected timer's memory-mapped frames. (Interim: the frame
// registers are reached once the register accessors of the interrupt-
// controller work land; until then no frame is probed.)
#include <zorva/arm_arch_timer.h>
#include <zorva/errno.h>
#include <zorva/of.h>
#include "arm_arch_timer_internal.h"

namespace {

const struct dt_match_entry arch_timer_of_match[] = {
	{.compatible = "arm,armv7-timer"},
	{.compatible = "arm,armv8-timer"},
	{},
};

const struct dt_match_entry arch_timer_mem_of_match[] = {
	{.compatible = "arm,armv7-timer-mem"},
	{},
};

} // namespace

extern "C" {

bool arch_timer_mem_needs_probing(void)
{
	const unsigned int both = ARCH_TIMER_TYPE_CP15 | ARCH_TIMER_TYPE_MEM;
	if ((arch_timers_present & both) == both)
		return false;
	struct dt_node *dn = of_find_matching_node(
		nullptr, (arch_timers_present & ARCH_TIMER_TYPE_CP15) ? arch_timer_mem_of_match
		                                                      : arch_timer_of_match);
	bool needs = dn && of_device_is_available(dn);
	of_node_put(dn);
	return needs;
}

u64 arch_timer_mem_counter_read(void)
{
	return 0;
}

int arch_timer_mem_dt_init(struct dt_node *np)
{
	return -ENODEV;
}

}
