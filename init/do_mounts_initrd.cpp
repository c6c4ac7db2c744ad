// The initial RAM disk's location, as the device tree or boot stub gave it.
#include <zorva/start.h>

extern "C" {
unsigned long initrd_start, initrd_end;
// Set when the RAM disk may lie below the lowest usable memory.
int initrd_below_start_ok;
}
