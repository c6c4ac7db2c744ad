// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/gfp.h>

struct zone;

extern "C" {

void cpuset_boot_setup(void)
{
	TALVEK_PENDING();
}

// Until cpusets exist no task is confined to some nodes.
bool cpusets_enabled(void)
{
	TALVEK_PENDING();
	return false;
}

bool cpuset_zone_allowed(struct zone *zone, gfp_t gfp)
{
	TALVEK_PENDING();
	return true;
}

// Null: every node.
nodemask_t *cpuset_current_mems_allowed(void)
{
	TALVEK_PENDING();
	return nullptr;
}

void cpuset_init_current_mems_allowed(void)
{
	TALVEK_PENDING();
}

void cpuset_mems_report(void)
{
	TALVEK_PENDING();
}

}
