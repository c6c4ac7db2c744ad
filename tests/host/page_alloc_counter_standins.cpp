// Stand-ins for the VM counters' threshold refresh, folds and workqueue and
// for the free-buffer query in the page allocator's host tests, whose
// synthetic node has no per-CPU counter blocks: the refresh and the folds
// have nothing to do, the query reads 0 as the allocator's tests expect,
// and the tests set the workqueue themselves.
#include <zorva/vmstat.h>
#include "../../mm/internal.h"

extern "C" {

void stat_thresholds_refresh(void) {}

unsigned long nr_free_buffer_pages(void) { return 0; }

void zone_pcp_stat_drain(struct zone *, struct zone_pcp_set *) {}
void dead_cpu_stat_diffs_fold(int) {}
void dead_cpu_events_fold(int) {}

struct workqueue *mm_percpu_wq;

}
