// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include "internal.h"

extern "C" {

unsigned long compaction_isolate_migrate_range(struct compact_job *job, unsigned long start,
                                               unsigned long end)
{
	TALVEK_PENDING();
	return 0;
}

unsigned long compaction_isolate_free_range(struct compact_job *job, unsigned long start,
                                            unsigned long end)
{
	TALVEK_PENDING();
	return 0;
}

}
