// The GICv3 system-register CPU interface of the running CPU: acknowledge,
// end of interrupt (priority drop) and deactivation, SGI generation, and
// the interface's control registers.
#pragma once

#include <zorva/types.h>
#include <asm/sysreg.h>
#include <asm/cpufeature.h>
#include <asm/sysreg_fields.h>

#define ICC_CTLR_EL1_EOIMODE_DROP BIT(1)
#define ICC_CTLR_EL1_RSS BIT(18)

// Whether the acknowledge needs the Cavium ThunderX erratum 23154 padding:
// set by the bring-up of every CPU while the capability is detected, so
// that the root handler reads one flag.
extern bool gicv3_iar_padded;

// The acknowledge, with the erratum's padding when `padded`: eight NOPs
// before the read and four after it.
static __always_inline u32 gic_read_iar(bool padded)
{
	u64 irqstat;
	if (padded) {
		__asm__ __volatile__("nop; nop; nop; nop; nop; nop; nop; nop\n\t"
		                     "mrs %0, icc_iar1_el1\n\t"
		                     "nop; nop; nop; nop"
		                     : "=r"(irqstat));
	} else {
		irqstat = read_sysreg(icc_iar1_el1);
	}
	dsb(sy);
	return (u32)irqstat;
}

static __always_inline void gic_write_eoir(u32 irq) { write_sysreg(irq, icc_eoir1_el1); }
static __always_inline void gic_write_dir(u32 irq) { write_sysreg(irq, icc_dir_el1); }
static __always_inline void gic_write_sgi1r(u64 val) { write_sysreg(val, icc_sgi1r_el1); }
static inline u64 gic_read_sre(void) { return read_sysreg(icc_sre_el1); }
static inline void gic_write_sre(u64 val) { write_sysreg(val, icc_sre_el1); }
static inline void gic_write_pmr(u64 val) { write_sysreg(val, icc_pmr_el1); }
static inline void gic_write_bpr1(u64 val) { write_sysreg(val, icc_bpr1_el1); }
static inline u64 gic_read_ctlr(void) { return read_sysreg(icc_ctlr_el1); }
static inline void gic_write_ctlr(u64 val) { write_sysreg(val, icc_ctlr_el1); }
static inline void gic_write_grpen1(u64 val) { write_sysreg(val, icc_igrpen1_el1); }
