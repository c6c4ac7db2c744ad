// Halting, powering off and restarting the machine.
#pragma once
#include <zorva/compiler.h>

__BEGIN_C
// Set by platform code (PSCI) to the firmware's reset; null when there is
// none, and the restart handlers are run instead.
extern void (*arm64_restart_hook)(int mode, const char *cmd);

__noreturn void arm64_machine_halt(void);
void arm64_machine_power_off(void);
void arm64_machine_restart(const char *cmd);
__END_C
