// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

void workqueue_early_setup(void)
{
	TALVEK_PENDING();
}

void print_worker_info(const char *log_lvl, struct task_struct *task)
{
	TALVEK_PENDING();
}

}
