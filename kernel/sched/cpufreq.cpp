// The per-CPU frequency-update hook pointers the scheduling classes call
// through (rq_freq_update); the governors install them.
#include <zorva/sched_cpufreq.h>

extern "C" {

DEFINE_PER_CPU(struct freq_update_record *, freq_update_hook);

}
