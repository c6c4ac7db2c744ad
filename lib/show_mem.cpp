// The memory summary of allocation-failure reports and the system-request
// key: "Mem-Info:", the free-area report, and the page totals of every
// populated zone.
#include <zorva/mm.h>
#include <zorva/mmzone.h>
#include <zorva/printk.h>

extern "C" void show_memory_summary(unsigned int filter, nodemask_t *nodemask)
{
	unsigned long total = 0, reserved = 0;
	printk("Mem-Info:\n");
	mm_report_free_areas(filter, nodemask);
	for_each_populated_zone_do([&](struct zone *zone) {
		total += zone->present_pages;
		reserved += zone->present_pages - zone->managed_pages;
	});
	printk("%lu pages RAM\n", total);
	// No high memory, and movable-only memory is counted in its zone.
	printk("%lu pages HighMem/MovableOnly\n", 0UL);
	printk("%lu pages reserved\n", reserved);
	// Nothing marks pages poisoned until memory-failure handling exists.
	printk("%lu pages hwpoisoned\n", 0UL);
}
