// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/security.h>

extern "C" {

void security_boot_setup(void)
{
	TALVEK_PENDING();
}

// Without a security module nothing is refused.
int security_task_setscheduler(struct task_struct *task)
{
	TALVEK_PENDING();
	return 0;
}

int security_task_getscheduler(struct task_struct *task)
{
	TALVEK_PENDING();
	return 0;
}

}

#include <zorva/security.h>

// No security module is registered until the framework exists, so none
// refuses.
extern "C" int security_time_set(const struct timespec64 *ts, const struct kernel_timezone *tz)
{
	TALVEK_PENDING();
	return 0;
}
