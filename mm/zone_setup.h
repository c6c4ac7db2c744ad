// State of the boot-time node and zone set-up shared by its files; all of it
// is discarded with the init memory except movable_zone.
#pragma once

#include <zorva/mmzone.h>

__BEGIN_C
// System-wide frame bounds of the DMA and Normal zones (Movable has none).
extern unsigned long zone_lowest_pfn[MAX_NR_ZONES];
extern unsigned long zone_highest_pfn[MAX_NR_ZONES];
// Per node: the first frame of its Movable zone, 0 for none.
extern unsigned long movable_start_pfn[MAX_NUMNODES];
// The highest zone below Movable that has a range: where Movable memory
// is taken from.
extern int movable_zone;
// Pages from "kernelcore=" and "movablecore="; "kernelcore=mirror".
extern unsigned long kernelcore_pages;
extern unsigned long movablecore_pages;
extern bool kernelcore_mirror;
// Pages taken off the DMA zone's managed estimate (dma_reserve_set).
extern unsigned long dma_reserve_pages;

// The boot memory region that answered the last node lookup (guarded by
// early_pfn_lock).
struct early_pfn_cache {
	unsigned long start, end;
	int nid;
};
extern struct early_pfn_cache early_pfn_cache;

// Fills movable_start_pfn from the options and the boot memory regions.
void movable_zone_place(void);
__END_C
