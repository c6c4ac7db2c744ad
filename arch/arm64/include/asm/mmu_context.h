// Switching translation tables: the identity-text routines that replace the
// kernel's tables and install the not-global kernel mappings, and the ASID
// width check of late CPUs.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// Points TTBR1 at new tables (runs from the identity map, with the kernel's
// tables unhooked for the switch).
void arm64_replace_ttbr1(u64 ttbr1);
// Makes every kernel mapping not-global so that the kernel can be unmapped
// at EL0: CPU 0 rewrites the tables while the others wait at the rendezvous
// word. Runs at its identity address.
void arm64_kpti_install_ng(int cpu, int num_cpus, u64 swapper_phys);
extern u32 arm64_kpti_rendezvous;
// Stops a late CPU whose ASID width is below the boot CPU's.
void arm64_asid_bits_verify(void);
__END_C
