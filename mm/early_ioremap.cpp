// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

// Ends the boot-time temporary mappings.
extern "C" void early_ioremap_reset(void)
{
	TALVEK_PENDING();
}

// Prepares the early-ioremap slots of the fixmap.
extern "C" void early_ioremap_setup(void)
{
	TALVEK_PENDING();
}
