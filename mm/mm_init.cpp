// Memory-initialisation debug output: the "mminit_loglevel" boot option and
// the report of how the page-flags word is laid out.
#include <zorva/init.h>
#include <zorva/kstrtox.h>
#include "internal.h"

// The layout the report describes: the node and zone fields, the last-CPU/PID
// field and the flag bits must neither overlap nor leave the word.
static_assert(NODES_PGSHIFT + NODES_WIDTH == 64, "the node field ends the flags word");
static_assert(ZONES_PGSHIFT + ZONES_WIDTH == NODES_PGSHIFT, "the zone field sits below the node");
static_assert(LAST_CPUPID_PGSHIFT + LAST_CPUPID_WIDTH <= ZONES_PGSHIFT,
              "the last-CPU/PID field sits below the zone");
static_assert(__NR_PAGEFLAGS <= LAST_CPUPID_PGSHIFT, "the flag bits sit below the other fields");

extern "C" {

int mminit_loglevel;

void __init pageflags_layout_report(void)
{
	// No section field: the memory map is virtually contiguous.
	constexpr int sections_width = 0;
	constexpr int sections_shift = MAX_PHYSMEM_BITS - SECTION_SIZE_BITS;
	constexpr int nodes_shift = NODES_WIDTH;
	constexpr int zones_shift = ZONES_WIDTH;
	constexpr unsigned long sections_pgshift = 0;
	int shift = 64;
	int width = shift - sections_width - NODES_WIDTH - ZONES_WIDTH - LAST_CPUPID_WIDTH;

	mminit_dprintk(MMINIT_TRACE, "pageflags_layout_widths",
	               "Section %d Node %d Zone %d Lastcpupid %d Flags %d\n", sections_width,
	               NODES_WIDTH, ZONES_WIDTH, LAST_CPUPID_WIDTH, __NR_PAGEFLAGS);
	mminit_dprintk(MMINIT_TRACE, "pageflags_layout_shifts",
	               "Section %d Node %d Zone %d Lastcpupid %d\n", sections_shift, nodes_shift,
	               zones_shift, LAST_CPUPID_WIDTH);
	mminit_dprintk(MMINIT_TRACE, "pageflags_layout_pgshifts",
	               "Section %lu Node %lu Zone %lu Lastcpupid %lu\n", sections_pgshift,
	               (unsigned long)NODES_PGSHIFT, (unsigned long)ZONES_PGSHIFT,
	               (unsigned long)LAST_CPUPID_PGSHIFT);
	mminit_dprintk(MMINIT_TRACE, "pageflags_layout_nodezoneid", "Node/Zone ID: %lu -> %lu\n",
	               (unsigned long)(ZONES_PGSHIFT + ZONES_WIDTH + NODES_WIDTH),
	               (unsigned long)ZONES_PGSHIFT);
	mminit_dprintk(MMINIT_TRACE, "pageflags_layout_usage",
	               "location: %d -> %d layout %d -> %d unused %d -> %d page-flags\n", shift, width,
	               width, __NR_PAGEFLAGS, __NR_PAGEFLAGS, 0);
}

} // extern "C"

// "mminit_loglevel=<n>": how much of the memory-initialisation checks and
// traces is printed (above 0: warnings, above 2: traces).
static int __init mminit_loglevel_option(char *value)
{
	get_option(&value, &mminit_loglevel);
	return 0;
}
early_param("mminit_loglevel", mminit_loglevel_option);
