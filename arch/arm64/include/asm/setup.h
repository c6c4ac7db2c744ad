// The architecture set-up at boot.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <asm/sysreg.h>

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
// Boot records written before the BSS is cleared: the boot loader's x0-x3,
// the boot mode of every CPU's entry, the early status of the primary
// entry, and the device tree's physical address.
extern u64 loader_regs[4];
extern u32 cpu_boot_modes[2];
extern s64 cpu_early_status;
extern u64 boot_fdt_phys;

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

__BEGIN_C
void arm64_record_boot_cpu_hwid(void);
void arm64_setup_arch(char **cmdline);
__END_C

// Whether every CPU so far entered the kernel at EL2 (both boot-mode words
// say EL2).
static inline bool arm64_all_cpus_entered_at_el2(void)
{
	return cpu_boot_modes[0] == BOOT_CPU_MODE_EL2 && cpu_boot_modes[1] == BOOT_CPU_MODE_EL2;
}

