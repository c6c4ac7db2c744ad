// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/fs.h>

extern "C" void sync_emergency_queue(void)
{
	TALVEK_PENDING();
}
