// Address-space records as tasks use them: the per-task release step at
// exit (robust futexes, the child thread-id word, the vfork completion),
// and placeholders for the record's own lifetime (allocation, the copy at
// fork, the user and record references), which come with the address-space
// code.
#include <zorva/pending.h>
#include <zorva/mm_types.h>
#include <zorva/sched.h>
#include <zorva/signal.h>
#include <zorva/futex.h>
#include <zorva/uprobes.h>
#include <zorva/completion.h>
#include <zorva/spinlock.h>
#include <zorva/uaccess.h>
#include <zorva/errno.h>

extern "C" {

// The core-dump filter of address spaces that inherit none (bits 2-10 of
// the address-space flags): anonymous private and shared memory, ELF headers
// and private huge pages.
unsigned long default_dump_filter = 0xcc;

void mm_release_for_exit(struct task_struct *task, struct mm_struct *mm)
{
	if (unlikely(task->robust_list)) {
		futex_robust_list_exit(task);
		task->robust_list = nullptr;
	}
	if (unlikely(!list_empty(&task->pi_state_list)))
		futex_pi_state_exit(task);
	uprobes_task_free(task);

	if (task->clear_child_tid) {
		// Only a task that shares its address space has someone to tell,
		// and not while the group dumps core.
		if (!(task->signal->group_flags & SG_GROUP_COREDUMP) && mm && mm_user_count(mm) > 1) {
			u32 zero = 0;
			if (!copy_to_user(task->clear_child_tid, &zero, sizeof(zero)))
				futex_op((u32 __user *)task->clear_child_tid, FUTEX_WAKE, 1, nullptr, nullptr, 0);
		}
		task->clear_child_tid = nullptr;
	}

	task_lock(task);
	struct completion *vfork = task->vfork_done;
	if (vfork) {
		task->vfork_done = nullptr;
		complete(vfork);
	}
	task_unlock(task);
}

// Address spaces cannot be copied until their records and the page-table
// copy exist: a task without one (a kernel thread) needs none, any other
// fork fails as when no record can be allocated.
int mm_copy_for_fork(unsigned long clone_flags, struct task_struct *child)
{
	child->min_flt = child->maj_flt = 0;
	child->nr_voluntary_switches = child->nr_involuntary_switches = 0;
	child->mm = nullptr;
	child->active_mm = nullptr;
	if (!current->mm)
		return 0;
	TALVEK_PENDING();
	return -ENOMEM;
}

// No address space is shared or torn down until the records exist.
void mmput(struct mm_struct *mm)
{
	TALVEK_PENDING();
}

int mm_user_count(struct mm_struct *mm)
{
	TALVEK_PENDING();
	return 1;
}

void mm_owner_update(struct mm_struct *mm)
{
	TALVEK_PENDING();
}

// Until address spaces are freed, references need no counting: nothing is
// released at the last one.
void mmgrab(struct mm_struct *mm)
{
	TALVEK_PENDING_QUIET();
}

void mmdrop(struct mm_struct *mm)
{
	TALVEK_PENDING_QUIET();
}

}
