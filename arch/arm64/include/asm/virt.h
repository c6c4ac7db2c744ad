// The exception level the kernel runs at, and whether the CPUs entered at
// EL2 (so that a hypervisor could use it).
#pragma once

// Requests to the EL2 stub (HVC #0 with the request in x0), and its answer
// to any other.
#define HVC_SET_VECTORS 0
#define HVC_SOFT_RESTART 1
#define HVC_RESET_VECTORS 2
#define HVC_STUB_ERR 0xbadca11

#ifndef __ASSEMBLY__
#include <zorva/types.h>
#include <asm/setup.h>
#include <asm/sysreg.h>

// Every CPU booted at EL2.
static inline bool arm64_hyp_mode_available(void)
{
	return cpu_boot_modes[0] == BOOT_CPU_MODE_EL2 && cpu_boot_modes[1] == BOOT_CPU_MODE_EL2;
}

// The kernel itself runs at EL2 (with the virtualisation host extensions).
static inline bool arm64_kernel_in_hyp_mode(void)
{
	return read_sysreg(CurrentEL) == CURRENTEL_EL2;
}

__BEGIN_C
// The EL2 stub's vector table (installed in VBAR_EL2 by its physical
// address, EL2 running untranslated).
extern const char arm64_hyp_stub_vectors[];
// Points VBAR_EL2 at a new table (a physical address); 0.
unsigned long el2_stub_set_vectors(phys_addr_t vectors);
// Puts the stub's own table back; 0.
unsigned long el2_stub_reset_vectors(void);
__END_C
#endif
