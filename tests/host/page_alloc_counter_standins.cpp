// Stand-ins for the VM counters' threshold refresh and the free-buffer
// query in the page allocator's host test, whose synthetic node has no
// per-CPU counter blocks: the refresh has nothing to set and the query
// reads 0, as the allocator's tests expect.
#include <zorva/vmstat.h>
#include "../../mm/internal.h"

extern "C" {

void stat_thresholds_refresh(void) {}

unsigned long nr_free_buffer_pages(void) { return 0; }

}
