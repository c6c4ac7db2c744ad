// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

void cpuhp_mark_boot_cpu(void)
{
	TALVEK_PENDING();
}

void cpuhp_boot_cpu_state_setup(void)
{
	TALVEK_PENDING();
}

}

extern "C" int __cpuhp_setup_state(int state, const char *name, bool invoke,
                                   int (*startup)(unsigned int cpu),
                                   int (*teardown)(unsigned int cpu))
{
	TALVEK_PENDING();
	return 0;
}
