// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/kthread.h>
#include <zorva/task.h>
#include <zorva/err.h>
#include <zorva/errno.h>

extern "C" {

int kthreadd(void *unused)
{
	TALVEK_PENDING();
	return 0;
}

// Without the thread creator no thread can be made.
struct task_struct *kthread_create_on_node(int (*threadfn)(void *data), void *data, int node,
                                           const char *namefmt, ...)
{
	TALVEK_PENDING();
	return (struct task_struct *)ERR_PTR(-ENOMEM);
}

// No thread ever ran its function.
int kthread_stop(struct task_struct *task)
{
	TALVEK_PENDING();
	return -EINTR;
}

bool kthread_should_stop(void)
{
	TALVEK_PENDING();
	return false;
}

// Without the thread creator no bound thread can be made, and no thread is
// ever parked.
struct task_struct *kthread_create_bound(int (*threadfn)(void *data), void *data, unsigned int cpu,
                                         const char *namefmt)
{
	TALVEK_PENDING();
	return (struct task_struct *)ERR_PTR(-ENOMEM);
}

int kthread_park(struct task_struct *task)
{
	TALVEK_PENDING();
	return -ENOSYS;
}

void kthread_unpark(struct task_struct *task)
{
	TALVEK_PENDING();
}

bool kthread_should_park(void)
{
	TALVEK_PENDING();
	return false;
}

void kthread_parkme(void)
{
	TALVEK_PENDING();
}

}
