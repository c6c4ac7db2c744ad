// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
struct pt_regs;

extern "C" void show_regs(struct pt_regs *regs)
{
	TALVEK_PENDING();
}

// ---- Halt, power-off and restart ----

#include <zorva/printk.h>
#include <zorva/reboot.h>
#include <zorva/efi.h>
#include <asm/machine.h>
#include <asm/irqflags.h>
#include <asm/smp.h>

extern "C" {

void (*arm64_restart_hook)(int mode, const char *cmd);

void arm64_machine_halt(void)
{
	arch_local_irq_disable();
	arm64_smp_stop_others();
	for (;;)
		cpu_relax();
}

void arm64_machine_power_off(void)
{
	arch_local_irq_disable();
	arm64_smp_stop_others();
	if (pm_power_off)
		pm_power_off();
}

void arm64_machine_restart(const char *cmd)
{
	arch_local_irq_disable();
	arm64_smp_stop_others();
	if (efi_enabled(EFI_RUNTIME_SERVICES))
		efi_reboot(restart_mode, nullptr);
	if (arm64_restart_hook)
		arm64_restart_hook(restart_mode, cmd);
	else
		restart_handlers_run(cmd);
	// Nothing reset the machine.
	printk("Reboot failed -- System halted\n");
	for (;;)
		cpu_relax();
}

}
