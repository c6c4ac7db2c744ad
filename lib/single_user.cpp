// The single-user test of the current process's address space: one live
// thread, and either one user of the address space or no other process's
// thread using it (kernel threads that borrow it do not count). The walk
// over the processes is an RCU snapshot.
#include <zorva/single_user.h>
#include <zorva/atomic.h>
#include <zorva/mm_types.h>
#include <zorva/rcupdate.h>
#include <zorva/sched.h>
#include <zorva/signal.h>
#include <asm/sysreg.h>

extern "C" bool mm_single_user_check(void)
{
	struct task_struct *task = current;
	struct mm_struct *mm = task->mm;
	// A task without an address space has none to be the only user of.
	if (!mm || !task->signal)
		return false;
	if (atomic_read(&task->signal->live) != 1)
		return false;
	if (atomic_read(&mm->user_count) == 1)
		return true;

	bool ret = true;
	rcu_read_lock();
	struct task_struct *p;
	list_for_each_entry_rcu(p, &init_task.tasks, tasks) {
		if ((p->flags & TF_KTHREAD) || p == task->group_leader)
			continue;
		struct task_struct *t;
		for_each_thread(p, t) {
			if (unlikely(t->mm == mm)) {
				ret = false;
				goto done;
			}
			// Threads of one process share one address space: the first
			// one that has any answers for all.
			if (likely(t->mm))
				break;
			smp_rmb();
		}
	}
done:
	rcu_read_unlock();
	return ret;
}
