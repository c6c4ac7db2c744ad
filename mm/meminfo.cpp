// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include "internal.h"

extern "C" {

unsigned long nr_free_buffer_pages(void)
{
	TALVEK_PENDING();
	return 0;
}

}
