// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/early_ioremap.h>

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

#include <zorva/init.h>
#include "internal.h"

extern "C" {

// While set, every boot-time mapping and unmapping is reported.
int early_ioremap_debug_on __initdata;

// "early_ioremap_debug": any value is ignored.
int __init early_ioremap_debug_option(char *value)
{
	(void)value;
	early_ioremap_debug_on = 1;
	return 0;
}

}

early_param("early_ioremap_debug", early_ioremap_debug_option);
