// CPU errata (placeholders until the workarounds are built) and the per-CPU
// state of the speculation mitigations that the exception entry reads. The
// errata detection fills that state in; until then no mitigation is active.
#include <zorva/pending.h>
#include <asm/cpufeature.h>
#include <asm/mitigations.h>

extern "C" {
DEFINE_PER_CPU(struct arm64_bp_hardening_data, arm64_bp_hardening_data);
DEFINE_PER_CPU(u32, arm64_ssbd_toggle_needed);

// TALVEK_PENDING: the errata table; empty (its end marker only) until the
// errata workarounds are built.
const struct arm64_capability arm64_errata[] = {
	{},
};

void arm64_errata_detect_local(void)
{
	TALVEK_PENDING();
}

void arm64_errata_verify_local(void)
{
	TALVEK_PENDING();
}

void arm64_enable_errata(void)
{
	TALVEK_PENDING();
}

}
