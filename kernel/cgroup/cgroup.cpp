// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/cgroup.h>

extern "C" {

void cgroup_early_setup(void)
{
	TALVEK_PENDING();
}

void cgroup_boot_setup(void)
{
	TALVEK_PENDING();
}

}
