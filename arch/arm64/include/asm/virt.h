// The exception level the kernel runs at, and whether the CPUs entered at
// EL2 (so that a hypervisor could use it).
#pragma once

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
