// The initial RAM disk's location, as the device tree or boot stub gave it.
#include <zorva/start.h>

extern "C" {
unsigned long initrd_start, initrd_end;
// Set when the RAM disk may lie below the lowest usable memory.
int initrd_below_start_ok;
}

#include <zorva/pending.h>

// Root cannot be mounted until the block layer and file systems exist.
extern "C" void root_prepare(void)
{
	TALVEK_PENDING();
}
