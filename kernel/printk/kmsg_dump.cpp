// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

extern "C" void kmsg_dump(int reason)
{
	TALVEK_PENDING();
}
