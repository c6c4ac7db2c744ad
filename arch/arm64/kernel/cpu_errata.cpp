// The per-CPU state of the speculation mitigations that the exception entry
// reads. The errata detection fills it in; until then no mitigation is
// active (per-CPU areas do not exist yet: these are CPU 0's).
#include <asm/cpufeature.h>

extern "C" {
struct arm64_bp_hardening_data arm64_bp_hardening_data;
u32 arm64_ssbd_toggle_needed;
}
