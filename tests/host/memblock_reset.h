// Puts the boot memory regions back to their state at start-up (empty, no
// debug output, no mirror, static arrays) before each test.
#pragma once

#include <zorva/memblock.h>

inline void memblock_reset_for_test()
{
	static struct memblock pristine;
	static bool saved;
	if (!saved) {
		pristine = memblock;
		saved = true;
	}
	memblock = pristine;
	memblock.memory.regions[0] = {0, 0, 0, MAX_NUMNODES};
	memblock.reserved.regions[0] = {0, 0, 0, MAX_NUMNODES};
	memblock.memory.cnt = memblock.reserved.cnt = 1;
	memblock.memory.total_size = memblock.reserved.total_size = 0;
	memblock_verbose = memblock_growable = memblock_has_mirror = false;
	memblock_memory_in_slab = memblock_reserved_in_slab = false;
}
