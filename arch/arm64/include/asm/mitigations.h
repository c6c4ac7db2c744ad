// Speculation mitigations: branch-predictor hardening, the speculative-
// store-bypass decision with its per-CPU and per-task state, and the CPU
// vulnerability reports.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/percpu.h>

struct arm64_capability;
struct alt_entry;
struct task_struct;

// Branch-predictor hardening: the function this CPU runs on entries from
// user space that may carry a poisoned prediction (set by the errata code),
// and the hypervisor vector slot holding the same sequence.
struct arm64_bp_hardening_data {
	void (*fn)(void);
	int hyp_vectors_slot;
};

// Hypervisor vector slots of 2 KiB each.
#define ARM64_BP_HARDEN_SLOTS 4

// The speculative-store-bypass state ("ssbd=").
#define ARM64_SSBD_UNKNOWN -1
#define ARM64_SSBD_FORCE_DISABLE 0
#define ARM64_SSBD_KERNEL 1
#define ARM64_SSBD_FORCE_ENABLE 2
#define ARM64_SSBD_MITIGATED 3

// Answers of the per-task speculation control (store bypass).
#define PR_SPEC_NOT_AFFECTED 0
#define PR_SPEC_PRCTL 1
#define PR_SPEC_ENABLE 2
#define PR_SPEC_DISABLE 4
#define PR_SPEC_FORCE_DISABLE 8

__BEGIN_C
// Each CPU's record (per-CPU variables).
DECLARE_PER_CPU(struct arm64_bp_hardening_data, arm64_bp_hardening_data);
// Non-zero when the firmware's store-bypass mitigation must be switched on
// kernel entry and exit on this CPU.
DECLARE_PER_CPU(u32, arm64_ssbd_toggle_needed);

extern char arm64_bp_harden_hyp_vecs_start[], arm64_bp_harden_hyp_vecs_end[];
extern char arm64_smccc_wa1_smc_start[], arm64_smccc_wa1_smc_end[];
extern char arm64_qcom_link_stack_start[], arm64_qcom_link_stack_end[];

// Makes `fn` the CPU's branch-predictor hardening, sharing the hypervisor
// vector slot of CPUs with the same function or taking a new one for the
// template; the slot.
int arm64_install_bp_hardening(unsigned int cpu, void (*fn)(void), const char *tmpl_start,
                               const char *tmpl_end);
// The firmware's answer to an SMC calling-convention function with one
// argument, through the PSCI conduit; -1 (not supported) without one.
int arm64_smccc_call(u32 function, unsigned long arg);

extern int arm64_ssb_mitigation_state;
// The errata table's match of the store-bypass workaround (firmware query).
bool arm64_has_ssbd_mitigation(const struct arm64_capability *entry, int scope);
// Asks the firmware to switch the mitigation on this CPU.
void arm64_set_ssbd_mitigation(bool state);
// Alternative callbacks: the firmware-call conduit (SMC or HVC), and the
// branch over the entry's store-bypass switch (a NOP when the kernel
// decides per task).
void arm64_update_smccc_conduit(struct alt_entry *alt, __le32 *orig, __le32 *write, int count);
void arm64_enable_wa2_handling(struct alt_entry *alt, __le32 *orig, __le32 *write, int count);

// The vulnerability reports ("meltdown", "spectre_v1", "spectre_v2"): the
// line written into buf, its length.
int arm64_show_meltdown(char *buf);
int arm64_show_spectre_v1(char *buf);
int arm64_show_spectre_v2(char *buf);
__END_C
