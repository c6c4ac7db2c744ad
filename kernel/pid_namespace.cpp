// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/pid.h>

extern "C" {

void pid_namespace_boot_setup(void)
{
	TALVEK_PENDING();
}

}

#include <zorva/pid_namespace.h>
#include <zorva/start.h>

extern "C" {

// Only the initial namespace exists so far.
struct pid_namespace *task_active_pid_ns(struct task_struct *task)
{
	TALVEK_PENDING();
	return (struct pid_namespace *)init_pid_ns;
}

struct user_namespace *pidns_owner_ns(struct pid_namespace *ns)
{
	TALVEK_PENDING();
	return nullptr;
}

int pidns_reboot_request(struct pid_namespace *ns, int cmd)
{
	TALVEK_PENDING();
	return 0;
}

}
