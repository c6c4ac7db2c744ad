// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include "internal.h"

extern "C" {

void swap_cache_show_info(void)
{
	TALVEK_PENDING();
}

}
