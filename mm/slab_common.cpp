// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

void slab_late_setup(void)
{
	TALVEK_PENDING();
}

}

#include <zorva/slab.h>

// Until the allocator exists it is never ready.
extern "C" bool slab_ready(void)
{
	TALVEK_PENDING();
	return false;
}
