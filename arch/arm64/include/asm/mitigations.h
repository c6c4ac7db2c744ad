// Speculation mitigations the exception entry applies per CPU.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/percpu.h>

// Branch-predictor hardening: the function this CPU runs on entries from
// user space that may carry a poisoned prediction (set by the errata code).
struct arm64_bp_hardening_data {
	void (*fn)(void);
	int hyp_vectors_slot;
};

__BEGIN_C
// Each CPU's record (per-CPU variables).
DECLARE_PER_CPU(struct arm64_bp_hardening_data, arm64_bp_hardening_data);
// Non-zero when the firmware's store-bypass mitigation must be switched on
// kernel entry and exit on this CPU.
DECLARE_PER_CPU(u32, arm64_ssbd_toggle_needed);
__END_C
