// The software I/O TLB: bounce buffers for devices that cannot reach all of
// memory.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

enum swiotlb_force {
	SWIOTLB_NORMAL,   // used when some memory lies beyond a device's reach
	SWIOTLB_FORCE,    // every mapping bounces
	SWIOTLB_NO_FORCE, // never set up, never used
};

__BEGIN_C
extern enum swiotlb_force swiotlb_force;
// Allocates the bounce buffers from boot memory (verbose: report them).
void swiotlb_init(int verbose);
__END_C
