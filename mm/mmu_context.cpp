// Borrowed address spaces: a kernel thread works inside a user process's
// address space for a while (use_mm) and leaves it (unuse_mm), keeping it
// active, with a grab on its record, until it next switches away.
#include <zorva/kernel.h>
#include <zorva/sched.h>
#include <zorva/spinlock.h>
#include <zorva/smp.h>
#include <zorva/mm_memory.h>
#include <asm/mmu_context.h>

extern "C" {

void use_mm(struct mm_struct *mm)
{
	struct task_struct *tsk = current;
	task_lock(tsk);
	struct mm_struct *active = tsk->active_mm;
	if (active != mm) {
		mm_record_get(mm);
		tsk->active_mm = mm;
	}
	tsk->mm = mm;
	preempt_disable();
	arm64_mm_switch(active, mm, tsk);
	preempt_enable();
	task_unlock(tsk);
	if (active != mm)
		mm_record_put(active);
}

void unuse_mm(struct mm_struct *mm)
{
	struct task_struct *tsk = current;
	task_lock(tsk);
	rss_sync(mm);
	tsk->mm = nullptr;
	task_unlock(tsk);
}

}
