// Kexec and crash dumps.
#pragma once
#include <zorva/compiler.h>
struct pt_regs;
__BEGIN_C
void crash_kexec(struct pt_regs *regs);
__END_C
__BEGIN_C
struct task_struct;
int kexec_should_crash(struct task_struct *task);
__END_C
