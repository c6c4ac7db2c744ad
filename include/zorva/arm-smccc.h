// Calls into firmware through the SMC Calling Convention (SMC or HVC #0).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// x0-x3 as the firmware left them.
struct arm_smccc_res {
	unsigned long a0, a1, a2, a3;
};

// Firmware-specific extra results: with id 1 the call also saves x6.
#define ARM_SMCCC_QUIRK_SAVE_X6 1
struct arm_smccc_quirk {
	unsigned long id;
	unsigned long state;
};

#define ARM_SMCCC_VERSION_FUNC_ID 0x80000000U
#define ARM_SMCCC_ARCH_FEATURES_FUNC_ID 0x80000001U
#define ARM_SMCCC_VERSION_1_0 0x10000U
#define ARM_SMCCC_VERSION_1_1 0x10001U

__BEGIN_C
// Arguments a0-a7 go in x0-x7; the result and quirk records are passed on the
// stack (the quirk record may be null).
void __arm_smccc_smc(unsigned long a0, unsigned long a1, unsigned long a2, unsigned long a3,
                     unsigned long a4, unsigned long a5, unsigned long a6, unsigned long a7,
                     struct arm_smccc_res *res, struct arm_smccc_quirk *quirk);
void __arm_smccc_hvc(unsigned long a0, unsigned long a1, unsigned long a2, unsigned long a3,
                     unsigned long a4, unsigned long a5, unsigned long a6, unsigned long a7,
                     struct arm_smccc_res *res, struct arm_smccc_quirk *quirk);
__END_C
