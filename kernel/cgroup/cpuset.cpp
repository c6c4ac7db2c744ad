// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/gfp.h>
#include <zorva/cpuset.h>

extern "C" {

void cpuset_boot_setup(void)
{
	TALVEK_PENDING();
}

// Off: until cpusets exist no task is confined to some nodes.
struct static_key cpusets_enabled_key = STATIC_KEY_INIT_FALSE;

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

extern "C" void cpuset_smp_setup(void)
{
	TALVEK_PENDING();
}
