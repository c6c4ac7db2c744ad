// CPU identification: the fields of MIDR_EL1 and the models the kernel
// recognises.
#pragma once

#define MIDR_REVISION_MASK 0xfU
#define MIDR_PARTNUM_SHIFT 4
#define MIDR_PARTNUM_MASK (0xfffU << MIDR_PARTNUM_SHIFT)
#define MIDR_ARCHITECTURE_SHIFT 16
#define MIDR_ARCHITECTURE_MASK (0xfU << MIDR_ARCHITECTURE_SHIFT)
#define MIDR_VARIANT_SHIFT 20
#define MIDR_VARIANT_MASK (0xfU << MIDR_VARIANT_SHIFT)
#define MIDR_IMPLEMENTOR_SHIFT 24
#define MIDR_IMPLEMENTOR_MASK (0xffU << MIDR_IMPLEMENTOR_SHIFT)

#define MIDR_REVISION(midr) ((midr) & MIDR_REVISION_MASK)
#define MIDR_PARTNUM(midr) (((midr) & MIDR_PARTNUM_MASK) >> MIDR_PARTNUM_SHIFT)
#define MIDR_VARIANT(midr) (((midr) & MIDR_VARIANT_MASK) >> MIDR_VARIANT_SHIFT)
#define MIDR_IMPLEMENTOR(midr) (((midr) & MIDR_IMPLEMENTOR_MASK) >> MIDR_IMPLEMENTOR_SHIFT)

// Implementer, architecture and part number: what names a CPU model.
#define MIDR_CPU_MODEL_MASK 0xff0ffff0U
// Variant (bits 23:20) and revision (bits 3:0): where a model's versions differ.
#define MIDR_CPU_VAR_REV_MASK 0x00f0000fU
#define MIDR_CPU_VAR_REV(var, rev) (((var) << MIDR_VARIANT_SHIFT) | (rev))
// A range that covers every version of a model.
#define MIDR_ALL_VERSIONS_MIN 0x0U
#define MIDR_ALL_VERSIONS_MAX MIDR_CPU_VAR_REV_MASK

#define MIDR_CORTEX_A53 0x410fd030U
#define MIDR_CORTEX_A57 0x410fd070U
#define MIDR_CORTEX_A72 0x410fd080U
#define MIDR_CORTEX_A73 0x410fd090U
#define MIDR_CORTEX_A75 0x410fd0a0U
#define MIDR_THUNDERX 0x430f0a10U
#define MIDR_THUNDERX_81XX 0x430f0a20U
#define MIDR_THUNDERX_83XX 0x430f0a30U
#define MIDR_CAVIUM_THUNDERX2 0x430f0af0U
#define MIDR_BRCM_VULCAN 0x420f5160U
#define MIDR_QCOM_FALKOR_V1 0x510f8000U
#define MIDR_QCOM_FALKOR 0x510fc000U
// The one Falkor part whose ID_AA64MMFR2_EL1 must not be trusted.
#define MIDR_QCOM_FALKOR_V1_R1P1 0x510f2811U

#ifndef __ASSEMBLY__
#include <zorva/types.h>
#include <asm/sysreg.h>

// The running CPU's MIDR_EL1 (the register is 64 bits wide, its value 32).
static inline u32 read_cpuid_id(void) { return (u32)read_sysreg(midr_el1); }

// Whether `midr` is a version of `model` between the variant/revision pairs
// `min` and `max` (each as MIDR bits 23:20 and 3:0).
static inline bool is_midr_in_range(u32 midr, u32 model, u32 min, u32 max)
{
	u32 var_rev = midr & MIDR_CPU_VAR_REV_MASK;
	return (midr & MIDR_CPU_MODEL_MASK) == model && var_rev >= min && var_rev <= max;
}
#endif
