// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/timekeeping.h>

extern "C" {

void timekeeping_boot_setup(void)
{
	TALVEK_PENDING();
}

}
