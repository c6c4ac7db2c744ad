// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include "internal.h"

extern "C" {

void vmstat_proc_files_create(void)
{
	TALVEK_PENDING();
}

}
