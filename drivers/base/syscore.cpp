// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/device.h>

extern "C" void syscore_run_shutdown(void)
{
	TALVEK_PENDING();
}
