// Placeholders for the scheduling domains: the nested groups of CPUs
// (hardware threads, cache, package, NUMA levels) that placement,
// balancing and timer targeting walk from the nearest outward. Until they
// are built no CPU has a domain and no walk finds another CPU.
#include "sched.h"
#include <zorva/pending.h>

extern "C" {

// The first CPU of `cpu`'s domains, nearest first, that is busy and does
// the system's periodic work; -1 when none.
int sched_domains_busy_housekeeper(int cpu)
{
	TALVEK_PENDING();
	return -1;
}

}
