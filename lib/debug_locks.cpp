// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

extern "C" int debug_locks_off(void)
{
	TALVEK_PENDING();
	return 0;
}
