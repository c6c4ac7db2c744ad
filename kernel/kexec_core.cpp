// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/kexec.h>

extern "C" {

void crash_kexec(struct pt_regs *regs)
{
	TALVEK_PENDING();
}

bool kexec_crash_loaded(void)
{
	TALVEK_PENDING();
	return false;
}

// Whether this oops should start the loaded crash kernel.
int kexec_should_crash(struct task_struct *task)
{
	TALVEK_PENDING();
	return 0;
}

}

// Boots the staged kernel; returns only when none is staged.
extern "C" int kexec_reboot(void)
{
	TALVEK_PENDING();
	return -22;
}

// Without the crash-dump core there is no note to save the registers in.
extern "C" void crash_save_cpu(struct pt_regs *regs, int cpu)
{
	TALVEK_PENDING_QUIET();
}
