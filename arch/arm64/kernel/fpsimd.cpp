// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

struct pt_regs;

extern "C" {

void arm64_fpsimd_access_trap(unsigned int esr, struct pt_regs *regs)
{
	TALVEK_PENDING();
}

void arm64_fpsimd_exception(unsigned int esr, struct pt_regs *regs)
{
	TALVEK_PENDING();
}

void arm64_fpsimd_restore_current_state(void)
{
	TALVEK_PENDING();
}

}
