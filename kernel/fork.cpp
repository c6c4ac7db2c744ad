// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/task.h>
#include <zorva/errno.h>
#include <zorva/sched.h>

extern "C" {

void fork_boot_setup(void)
{
	TALVEK_PENDING();
}

void process_cache_setup(void)
{
	TALVEK_PENDING();
}

// Before the task list exists the boot task is the only thread.
void task_list_walk_threads(void (*fn)(struct task_struct *task, void *data), void *data)
{
	TALVEK_PENDING();
	fn(&init_task, data);
}

// No task record can be allocated before the task caches exist.
int kernel_thread_create(int (*fn)(void *), void *arg, unsigned long flags)
{
	TALVEK_PENDING();
	return -ENOMEM;
}

// Task records are never freed yet: references need no counting.
void get_task_struct(struct task_struct *task)
{
	TALVEK_PENDING();
}

void put_task_struct(struct task_struct *task)
{
	TALVEK_PENDING();
}

}

#include <zorva/sched.h>
#include <asm/memory.h>

// The lowest word of a task's stack holds a magic value; an overflow that
// reaches it is detected when the value is gone.
extern "C" void task_mark_stack_end(struct task_struct *task)
{
	*(u64 *)task->stack = STACK_END_MAGIC;
}

#include <zorva/mm_types.h>
#include <zorva/err.h>
#include <zorva/errno.h>

// The core-dump filter of address spaces that inherit none (bits 2-10 of
// the address-space flags): anonymous private and shared memory, ELF headers
// and private huge pages.
extern "C" unsigned long default_dump_filter = 0xcc;
extern "C" {

// Stacks are never freed yet: every task's stack is there to pin.
void *task_stack_get_ref(struct task_struct *task)
{
	TALVEK_PENDING();
	return task->stack;
}

void task_stack_release_ref(struct task_struct *task)
{
	TALVEK_PENDING();
}

}

// Until address spaces are freed, references need no counting: nothing is
// released at the last one.
extern "C" {

void mmgrab(struct mm_struct *mm)
{
	TALVEK_PENDING_QUIET();
}

void mmdrop(struct mm_struct *mm)
{
	TALVEK_PENDING_QUIET();
}

struct task_struct *fork_idle(int cpu)
{
	TALVEK_PENDING();
	return (struct task_struct *)ERR_PTR(-ENOSYS);
}

}
