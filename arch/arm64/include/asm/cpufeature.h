// CPU capabilities: numbered features the whole system has, settled once all
// boot-time CPUs are up.
#pragma once

#define ARM64_WORKAROUND_CACHE_MAINT_TRAP 0
#define ARM64_HAS_LSE_ATOMIC_INSNS 5
#define ARM64_HAS_SW_PREFETCH_ONLY 8
#define ARM64_HAS_USER_ACCESS_OVERRIDE 9
#define ARM64_HAS_PAN_WITHOUT_UAO 10
#define ARM64_HARDEN_BRANCH_PREDICTOR 24
#define ARM64_HAS_RAS_EXT 26

// Instruction-cache policy bits, from the cache type of each CPU.
#define ICACHE_POLICY_ALIASING 0	// VIPT: aliases need a whole-cache invalidation
#define ICACHE_POLICY_VPIPT 1

// ID register encodings for the sanitised-value lookup (op0, op1, CRn, CRm,
// op2 packed as the MRS instruction packs them).
#define SYS_ID_AA64DFR0_EL1 0xc028
#define SYS_CTR_EL0 0xd801

#ifndef __ASSEMBLY__
#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
bool cpus_have_cap(unsigned int num);
bool arm64_this_cpu_has_capability(unsigned int num);
u64 cpufeature_sanitised_reg_value(u32 sys_id);
extern unsigned long arm64_icache_flags;
__END_C

// Branch-predictor hardening: the function this CPU runs on entries from
// user space that may carry a poisoned prediction (set by the errata code).
struct arm64_bp_hardening_data {
	void (*fn)(void);
	int hyp_vectors_slot;
};

__BEGIN_C
// This CPU's record (per-CPU areas do not exist yet: CPU 0's).
extern struct arm64_bp_hardening_data arm64_bp_hardening_data;
// Non-zero when the firmware's store-bypass mitigation must be switched on
// kernel entry and exit on this CPU.
extern u32 arm64_ssbd_toggle_needed;
__END_C
#endif
