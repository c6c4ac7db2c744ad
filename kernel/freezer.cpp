// Placeholders for services this file's owner provides once it is built.
// Until the freezer exists nothing is ever frozen.
#include <zorva/pending.h>
#include <zorva/freezer.h>

extern "C" {

bool freezing(struct task_struct *task)
{
	TALVEK_PENDING();
	return false;
}

// Nothing can raise a freezing condition until the freezer exists.
bool freezing_slow_path(struct task_struct *task)
{
	TALVEK_PENDING();
	return false;
}

bool __refrigerator(bool check_kthread_stop)
{
	TALVEK_PENDING();
	return false;
}

}
