// Kexec and crash dumps.
#pragma once
#include <zorva/compiler.h>
struct pt_regs;
struct resource;
__BEGIN_C
// The memory kept for a crash kernel ("Crash kernel"); end 0 when none.
extern struct resource crashk_res;
void crash_kexec(struct pt_regs *regs);
int kexec_reboot(void);
__END_C
__BEGIN_C
struct task_struct;
int kexec_should_crash(struct task_struct *task);
__END_C
