// The architecture set-up at boot.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

struct resource;
struct memblock_area;

// Spreads CPU hardware ids over a dense index: the id bits that differ
// between CPUs, packed together level by level.
struct mpidr_hash {
	u64 mask;
	u32 shift_aff[4];
	u32 bits;
};

__BEGIN_C
extern struct mpidr_hash mpidr_hash;
extern struct resource kernel_code_res, kernel_data_res;

// The hash over `count` hardware ids (entry 0 the boot CPU's; entries equal
// to HWID_NONE are not CPUs).
void arm64_mpidr_hash_compute(const u64 *hwids, unsigned int count, struct mpidr_hash *hash);
// The hash over the possible CPUs, into `mpidr_hash`.
void smp_build_mpidr_hash(void);
// Claims one boot memory region under `root` ("System RAM", or "reserved"
// when it is not to be mapped), whole 64 KiB pages only, and puts the kernel
// image and the crash-kernel memory under it when they lie within. Returns
// the record (also when the claim conflicted), or null without memory.
struct resource *arm64_request_memory_resource(struct resource *root,
                                               const struct memblock_area *region);
__END_C
