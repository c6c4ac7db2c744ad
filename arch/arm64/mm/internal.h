// Interfaces between the architecture's memory files (and their tests).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// The memory limit from "mem" (all ones: none) and the crash-dump header
// from the device tree (size 0: none). (The top of the DMA zone is in
// <asm/memory.h>.)
extern phys_addr_t memory_limit;
extern phys_addr_t elfcorehdr_addr, elfcorehdr_size;
// Set by "keepinitrd".
extern bool keep_initrd;

// Picks the start of the linear map for the memory regions and drops the
// memory the linear map cannot reach; returns the start.
phys_addr_t arm64_memstart_fit(phys_addr_t kernel_end);
// Reserves the crash kernel's memory (base 0: anywhere below the DMA zone
// limit) and fills the crash-kernel resource, or reports why not.
void arm64_crashkernel_reserve(u64 size, u64 base);
// The NUMA node set-up, run by the zone set-up.
void arm64_numa_setup(void);
// The top-down mmap base for a random factor and a stack limit.
unsigned long arm64_mmap_base_topdown(unsigned long random_factor, unsigned long stack_limit);
__END_C
