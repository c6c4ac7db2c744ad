// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

void arm64_trap_setup(void)
{
	TALVEK_PENDING();
}

}

#include <asm/traps.h>

extern "C" void undef_hook_add(struct undef_hook *hook)
{
	TALVEK_PENDING();
}

#include <zorva/printk.h>
#include <zorva/panic.h>
#include <asm/sysreg.h>

// Every vector lands here until the exception entry exists: report and stop.
extern "C" __noreturn void arm64_unhandled_vector(int vector, u64 *regs)
{
	panic("Unhandled exception: vector %d ESR 0x%lx ELR 0x%lx FAR 0x%lx", vector,
	      (unsigned long)read_sysreg(esr_el1), (unsigned long)read_sysreg(elr_el1),
	      (unsigned long)read_sysreg(far_el1));
}
