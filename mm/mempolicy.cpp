// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

void numa_policy_init(void)
{
	TALVEK_PENDING();
}

void numa_default_policy_apply(void)
{
	TALVEK_PENDING();
}

}
