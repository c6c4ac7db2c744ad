// Stand-ins for the VM counters' threshold refresh, folds and workqueue and
// for the free-buffer query in the page allocator's host tests, whose
// synthetic node has no per-CPU counter blocks: the refresh and the folds
// have nothing to do, the query reads 0 as the allocator's tests expect,
// the memory summary's free-area report prints nothing,
// and the tests set the workqueue themselves.
#include <zorva/vmstat.h>
#include <zorva/mm.h>
#include "../../mm/internal.h"

extern "C" {

void stat_thresholds_refresh(void) {}

// The free-area report of the memory summary: its own tests are in-kernel.
void mm_report_free_areas(unsigned int, nodemask_t *) {}

unsigned long nr_free_buffer_pages(void) { return 0; }

void zone_pcp_stat_drain(struct zone *, struct zone_pcp_set *) {}
void dead_cpu_stat_diffs_fold(int) {}
void dead_cpu_events_fold(int) {}

struct workqueue *mm_percpu_wq;

}
