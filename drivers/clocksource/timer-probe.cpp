// The boot-time timer probe: every available device-tree node that matches
// a timer driver is initialised (a failure is reported and the probe goes
// on), then the ACPI timer table. Not one success is a critical error.
#include <zorva/clocksource.h>
#include <zorva/acpi.h>
#include <zorva/arm_arch_timer.h>
#include <zorva/of.h>
#include <zorva/printk.h>
#include "timer-of.h"

namespace {

typedef int (*timer_init_fn)(struct dt_node *np);

#define TIMER_MATCH(compat, init) {.compatible = compat, .data = (const void *)(timer_init_fn)init}

// Searched in this order; each node is taken by its first match.
const struct dt_match_entry timer_of_table[] = {
	TIMER_MATCH("arm,armv7-timer-mem", arch_timer_mem_dt_init),
	TIMER_MATCH("arm,armv8-timer", arch_timer_dt_init),
	TIMER_MATCH("arm,armv7-timer", arch_timer_dt_init),
	TIMER_MATCH("arm,integrator-cp-timer", integrator_cp_dt_init),
	TIMER_MATCH("arm,sp804", sp804_dt_init),
	{},
};

int dt_probe()
{
	const struct dt_match_entry *match;
	struct dt_node *np = nullptr;
	int found = 0;

	while ((np = of_find_matching_node_and_match(np, timer_of_table, &match))) {
		if (!of_device_is_available(np))
			continue;
		int ret = ((timer_init_fn)match->data)(np);
		if (ret) {
			printk(KERN_ERR "Failed to initialize '%pOF': %d\n", np, ret);
			continue;
		}
		found++;
	}
	return found;
}

int acpi_probe()
{
	struct acpi_table_header *table;
	if (acpi_disabled || acpi_get_table("GTDT", 0, &table))
		return 0;
	int ret = arch_timer_gtdt_init(table);
	acpi_put_table(table);
	return ret ? 0 : 1;
}

} // namespace

extern "C" void timer_probe(void)
{
	int found = dt_probe() + acpi_probe();
	if (!found)
		printk(KERN_CRIT "%s: no matching timers found\n", __func__);
}
