// Each CPU's identification snapshot: its identification registers as read
// when it came up.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>
#include <zorva/kobject.h>
#include <zorva/percpu.h>

struct arm64_cpuinfo_record {
	struct kobject kobj;        // the CPU's sysfs "regs" directory
	u32 reg_ctr;
	u32 reg_cntfrq;
	u32 reg_dczid;
	u32 reg_midr;
	u32 reg_revidr;

	u64 reg_id_aa64dfr0;
	u64 reg_id_aa64dfr1;
	u64 reg_id_aa64isar0;
	u64 reg_id_aa64isar1;
	u64 reg_id_aa64mmfr0;
	u64 reg_id_aa64mmfr1;
	u64 reg_id_aa64mmfr2;
	u64 reg_id_aa64pfr0;
	u64 reg_id_aa64pfr1;

	// AArch32 registers: read only when EL0 can run AArch32 code.
	u32 reg_id_dfr0;
	u32 reg_id_isar0;
	u32 reg_id_isar1;
	u32 reg_id_isar2;
	u32 reg_id_isar3;
	u32 reg_id_isar4;
	u32 reg_id_isar5;
	u32 reg_id_mmfr0;
	u32 reg_id_mmfr1;
	u32 reg_id_mmfr2;
	u32 reg_id_mmfr3;
	u32 reg_id_pfr0;
	u32 reg_id_pfr1;
	u32 reg_mvfr0;
	u32 reg_mvfr1;
	u32 reg_mvfr2;
};

__BEGIN_C
// Each CPU's record (a per-CPU variable), and the boot CPU's copy.
DECLARE_PER_CPU(struct arm64_cpuinfo_record, arm64_cpu_data);
extern struct arm64_cpuinfo_record arm64_boot_cpu_data;

// Reads the running CPU's identification registers into `info`.
void arm64_cpuinfo_snapshot(struct arm64_cpuinfo_record *info);
// Records the instruction-cache policy of CTR_EL0.L1Ip in `arm64_icache_flags`.
void arm64_cpuinfo_detect_icache_policy(const struct arm64_cpuinfo_record *info, unsigned int cpu);
__END_C
