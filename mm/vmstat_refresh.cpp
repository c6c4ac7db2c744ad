// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include "internal.h"

extern "C" {

void stat_thresholds_refresh(void)
{
	TALVEK_PENDING();
}

}
