// Exception syndrome (ESR_ELx) fields.
#pragma once

#include <asm/frame.h>

#define ESR_ELx_EC_MASK (0x3fUL << ESR_ELx_EC_SHIFT)
#define ESR_ELx_EC(esr) (((esr) & ESR_ELx_EC_MASK) >> ESR_ELx_EC_SHIFT)
#define ESR_ELx_IL (1UL << 25)
#define ESR_ELx_ISS_MASK (ESR_ELx_IL - 1)

// Data and instruction aborts.
#define ESR_ELx_ISV (1UL << 24)
#define ESR_ELx_SAS_SHIFT 22
#define ESR_ELx_SAS (3UL << ESR_ELx_SAS_SHIFT)
#define ESR_ELx_SSE (1UL << 21)
#define ESR_ELx_SRT_SHIFT 16
#define ESR_ELx_SRT_MASK (0x1fUL << ESR_ELx_SRT_SHIFT)
#define ESR_ELx_SF (1UL << 15)
#define ESR_ELx_AR (1UL << 14)
#define ESR_ELx_SET_SHIFT 11
#define ESR_ELx_SET_MASK (3UL << ESR_ELx_SET_SHIFT)
#define ESR_ELx_FnV (1UL << 10)
#define ESR_ELx_EA (1UL << 9)
#define ESR_ELx_CM (1UL << 8)
#define ESR_ELx_S1PTW (1UL << 7)
#define ESR_ELx_WNR (1UL << 6)
#define ESR_ELx_FSC (0x3fUL)
#define ESR_ELx_FSC_TYPE (0x3cUL)
#define ESR_ELx_FSC_PERM (0x0cUL)

// SErrors.
#define ESR_ELx_IDS (1UL << 24)
#define ESR_ELx_AET_SHIFT 10
#define ESR_ELx_AET (7UL << ESR_ELx_AET_SHIFT)
#define ESR_ELx_AET_UC (0UL << ESR_ELx_AET_SHIFT)
#define ESR_ELx_AET_UEU (1UL << ESR_ELx_AET_SHIFT)
#define ESR_ELx_AET_UEO (2UL << ESR_ELx_AET_SHIFT)
#define ESR_ELx_AET_UER (3UL << ESR_ELx_AET_SHIFT)
#define ESR_ELx_AET_CE (6UL << ESR_ELx_AET_SHIFT)
#define ESR_ELx_FSC_SERROR 0x11

// BRK: the comment field.
#define ESR_ELx_BRK64_ISS_COMMENT_MASK 0xffffUL
// The syndrome of BRK #imm taken from AArch64.
#define ESR_ELx_VAL_BRK64(imm) ((ESR_ELx_EC_BRK64 << ESR_ELx_EC_SHIFT) | ESR_ELx_IL | ((imm) & 0xffff))

// Trapped system instructions: the destination register and the operation.
#define ESR_ELx_SYS64_ISS_RT_SHIFT 5
#define ESR_ELx_SYS64_ISS_RT_MASK (0x1fUL << ESR_ELx_SYS64_ISS_RT_SHIFT)
#define ESR_ELx_SYS64_ISS_CRM_SHIFT 1
#define ESR_ELx_SYS64_ISS_CRM_MASK (0xfUL << ESR_ELx_SYS64_ISS_CRM_SHIFT)
#define ESR_ELx_SYS64_ISS_OP2_SHIFT 17
#define ESR_ELx_SYS64_ISS_OP2_MASK (0x7UL << ESR_ELx_SYS64_ISS_OP2_SHIFT)
