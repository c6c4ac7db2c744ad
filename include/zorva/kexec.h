// Kexec and crash dumps.
#pragma once
#include <zorva/compiler.h>
#include <zorva/types.h>
struct pt_regs;
struct resource;
__BEGIN_C
// The memory kept for a crash kernel ("Crash kernel"); end 0 when none.
extern struct resource crashk_res;
void crash_kexec(struct pt_regs *regs);
// Reads "crashkernel=" from the command line against the size of RAM: the
// size and base (0: anywhere) of the crash kernel's memory; 0 or an error.
int parse_crashkernel(char *cmdline, unsigned long long system_ram, unsigned long long *crash_size,
                      unsigned long long *crash_base);
int kexec_reboot(void);
// Whether a crash kernel is loaded and would take over on a panic.
bool kexec_crash_loaded(void);
// Appends one formatted line to the crash dump's information note.
__printf(1, 2) void vmcoreinfo_printf(const char *fmt, ...);
__END_C
__BEGIN_C
struct task_struct;
int kexec_should_crash(struct task_struct *task);
// Saves a stopping CPU's registers in the crash dump's notes.
void crash_save_cpu(struct pt_regs *regs, int cpu);
__END_C
