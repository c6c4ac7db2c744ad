// The system-information record of the sysinfo system call (112 bytes).
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

struct sysinfo {
	long uptime;              // seconds since boot
	unsigned long loads[3];   // 1, 5 and 15 minute load averages
	unsigned long totalram;   // memory figures in units of mem_unit
	unsigned long freeram;
	unsigned long sharedram;
	unsigned long bufferram;
	unsigned long totalswap;
	unsigned long freeswap;
	u16 procs;
	u16 pad;
	unsigned long totalhigh;
	unsigned long freehigh;
	u32 mem_unit;
};
static_assert(sizeof(struct sysinfo) == 112, "the system call's record is 112 bytes");

__BEGIN_C
// The memory figures of the whole system / of one node, in pages.
void si_meminfo(struct sysinfo *info);
void node_sysinfo_fill(struct sysinfo *info, int nid);
__END_C
