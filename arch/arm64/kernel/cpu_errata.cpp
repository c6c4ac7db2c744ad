// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <asm/cpufeature.h>

extern "C" {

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
