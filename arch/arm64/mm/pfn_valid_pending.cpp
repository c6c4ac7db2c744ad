// Placeholders for services this directory's owner provides once they are
// built (weak: the memory set-up's own definition takes their place).
#include <zorva/pending.h>
#include <zorva/mmzone.h>

// Until the boot memory regions are consulted: a frame has a descriptor
// when its section's memory map exists.
extern "C" __attribute__((weak)) bool pfn_valid(unsigned long pfn)
{
	TALVEK_PENDING();
	return valid_section(__pfn_to_section(pfn));
}
