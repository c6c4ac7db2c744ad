// Placeholders for services the VM counters' owner provides once they are
// built (weak: the counters' own definitions take their place).
#include <zorva/pending.h>
#include <zorva/vmstat.h>

extern "C" {

__attribute__((weak)) void zone_pcp_stat_drain(struct zone *zone, struct zone_pcp_set *set)
{
	TALVEK_PENDING();
}

__attribute__((weak)) void dead_cpu_stat_diffs_fold(int cpu)
{
	TALVEK_PENDING();
}

__attribute__((weak)) void dead_cpu_events_fold(int cpu)
{
	TALVEK_PENDING();
}

}
