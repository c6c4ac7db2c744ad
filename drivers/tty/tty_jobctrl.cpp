// Placeholders for services this file's owner provides once it is built.
// Until terminals carry sessions no task has a controlling terminal.
#include <zorva/pending.h>
#include <zorva/tty.h>

extern "C" {

void tty_audit_fork(struct signal_group *sig)
{
	TALVEK_PENDING();
}

void tty_audit_exit(void)
{
	TALVEK_PENDING();
}

struct tty_struct *tty_kref_get(struct tty_struct *tty)
{
	if (tty)
		TALVEK_PENDING();
	return tty;
}

void tty_kref_put(struct tty_struct *tty)
{
	if (tty)
		TALVEK_PENDING();
}

void tty_disassociate_ctty(int on_exit)
{
	TALVEK_PENDING();
}

void tty_proc_clear(struct task_struct *task)
{
	TALVEK_PENDING();
}

}
