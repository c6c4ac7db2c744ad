// Hand-made kernel threads for the scheduler's tests (see sched_fixture.h).
#include "sched_fixture.h"
#include <zorva/kernel.h>
#include <zorva/jiffies.h>
#include <zorva/string.h>
#include <zorva/gfp.h>
#include <zorva/task.h>
#include <zorva/mm_types.h>
#include <asm/processor.h>
#include <asm/frame.h>
#include "../../kernel/sched/sched.h"

namespace {

int next_pid = 1000;

// The thread's life: the function, the result, then its last switch.
int thread_entry(void *arg)
{
	auto *t = static_cast<struct ktest_thread *>(arg);

	t->result = t->fn(t->arg);
	WRITE_ONCE(t->done, 1);
	preempt_disable();
	sched_task_dead();
}

} // namespace

bool ktest_thread_create(struct ktest_thread *t, const char *name, int (*fn)(void *), void *arg,
                         struct mm_struct *mm, int nice)
{
	memset(t, 0, sizeof(*t));
	t->fn = fn;
	t->arg = arg;

	auto *p = (struct task_struct *)alloc_pages_exact(sizeof(struct task_struct), GFP_KERNEL | __GFP_ZERO);
	// Order 1: a 128 KiB block, so the 64 KiB stack is 128 KiB aligned.
	void *stack = (void *)__get_free_pages(GFP_KERNEL, 1);
	if (!p || !stack) {
		if (p)
			free_pages_exact(p, sizeof(struct task_struct));
		if (stack)
			free_pages((unsigned long)stack, 1);
		return false;
	}

	arm64_dup_task_record(p, current);
	// The copy carries the creator's references and stack record: this
	// thread's own are one stack reference (dropped at its last switch,
	// the stack staying with the fixture) and two record references, so
	// the scheduler's drop at death never frees a record the task-record
	// cache did not make.
	atomic_set(&p->stack_refcount, 1);
	p->stack_vm_area = nullptr;
	atomic_set(&p->usage, 2);
	p->thread_flags = 0;
	p->addr_limit = KERNEL_DS;
	p->stack = stack;
	task_mark_stack_end(p);
	p->pid = next_pid++;
	strlcpy(p->comm, name, sizeof(p->comm));
	p->flags = TF_KTHREAD;
	p->mm = mm;
	p->active_mm = mm;
	p->state = TASK_RUNNING;
	raw_spin_lock_init(&p->pi_lock);
	raw_spin_lock_init(&p->prev_cputime.lock);
	p->wake_q.next = nullptr;
	p->wake_entry.next = nullptr;
	p->user_time_ns = p->system_time_ns = p->guest_time_ns = 0;
	p->nr_voluntary_switches = p->nr_involuntary_switches = 0;
	p->policy = SCHED_NORMAL;
	p->static_prio = p->normal_prio = p->prio = NICE_TO_PRIO(nice);
	sched_set_load_weight(p);
	sched_cpus_allowed_store(p, cpumask_of(smp_processor_id()));

	if (sched_fork_task(0, p) || arm64_copy_thread(0, (unsigned long)thread_entry, (unsigned long)t, p)) {
		free_pages_exact(p, sizeof(struct task_struct));
		free_pages((unsigned long)stack, 1);
		return false;
	}
	t->task = p;
	return true;
}

void ktest_thread_start(struct ktest_thread *t) { sched_wake_new_task(t->task); }

bool ktest_threads_wait(struct ktest_thread *threads, int count)
{
	// Threads asleep on a timer wake up later: with nothing to run the
	// runner waits for interrupts, for at most 10 s without progress.
	unsigned long deadline = jiffies + 10 * HZ;
	for (;;) {
		bool all_done = true;
		for (int i = 0; i < count; i++)
			if (!READ_ONCE(threads[i].done) || READ_ONCE(threads[i].task->on_cpu))
				all_done = false;
		if (all_done)
			return true;
		if (READ_ONCE(this_rq()->nr_running)) {
			schedule_preempt_off();
			deadline = jiffies + 10 * HZ;
			continue;
		}
		if (time_after(jiffies, deadline))
			return false;
		// An interrupt that makes a thread runnable ends the wait; one
		// arriving between the check and the wait stays pending and ends
		// it at once.
		arch_local_irq_disable();
		if (!READ_ONCE(this_rq()->nr_running))
			wfi();
		arch_local_irq_enable();
	}
}

void ktest_thread_free(struct ktest_thread *t)
{
	if (!t->task)
		return;
	free_pages((unsigned long)t->task->stack, 1);
	free_pages_exact(t->task, sizeof(struct task_struct));
	t->task = nullptr;
}

int ktest_run_threads(const char *name, int (*fn)(void *), void *const *args, int count)
{
	struct ktest_thread threads[16];
	int ok = 0, made = 0;

	if (count > 16)
		return -1;
	for (; made < count; made++)
		if (!ktest_thread_create(&threads[made], name, fn, args[made]))
			break;
	for (int i = 0; i < made; i++)
		ktest_thread_start(&threads[i]);
	if (made < count || !ktest_threads_wait(threads, made))
		return -1;
	for (int i = 0; i < made; i++) {
		if (threads[i].result == 0)
			ok++;
		ktest_thread_free(&threads[i]);
	}
	return ok;
}
