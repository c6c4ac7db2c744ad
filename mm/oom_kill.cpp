// Placeholders for services this file's owner provides once it is built.
// Until the out-of-memory killer exists no task is chosen as its victim.
#include <zorva/pending.h>
#include <zorva/mm_types.h>

extern "C" void oom_victim_exit(void)
{
	TALVEK_PENDING();
}
