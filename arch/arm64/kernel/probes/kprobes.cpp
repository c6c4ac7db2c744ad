// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <asm/debug-monitors.h>

extern "C" {

// Without kernel probes no BRK #4 and no step is a probe's.
int arm64_kprobe_breakpoint_handler(struct pt_regs *regs, unsigned int esr)
{
	TALVEK_PENDING();
	return DBG_HOOK_ERROR;
}

int arm64_kprobe_single_step_handler(struct pt_regs *regs, unsigned int esr)
{
	TALVEK_PENDING();
	return DBG_HOOK_ERROR;
}

}
