// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include "internal.h"

extern "C" {

void lru_drain_all_cpus(void)
{
	TALVEK_PENDING();
}

}
