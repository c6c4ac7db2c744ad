// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/freezer.h>

extern "C" {

// Nothing can raise a freezing condition until the freezer exists.
bool freezing_slow_path(struct task_struct *task)
{
	TALVEK_PENDING();
	return false;
}

bool __refrigerator(bool check_kthr_stop)
{
	TALVEK_PENDING();
	return false;
}

}
