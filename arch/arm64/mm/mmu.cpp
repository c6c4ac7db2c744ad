// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

extern "C" {

// The final kernel translation tables.
void arm64_paging_init(void)
{
	TALVEK_PENDING();
}

// The early-ioremap slots of the fixmap.
void arm64_early_ioremap_init(void)
{
	TALVEK_PENDING();
}

}
