// The one place where a CPU stops running one task and starts another:
// `schedule` and its variants take the run-queue lock, take a task that goes
// to sleep off its queue, ask the classes for the next task and switch
// registers and address space; the task switched in finishes the switch. Also
// the voluntary preemption points, yielding, I/O-wait sleeps, the final switch
// of an exiting task and the preemption notifiers. A task in the kernel is
// switched only where it calls in here: an interrupt never preempts it.
//
// Everything that a sleeping task's stack passes through lies in the
// scheduler text, so that a return address inside it identifies a task
// stopped in the scheduler.
#include "sched.h"
#include <zorva/task.h>
#include <zorva/printk.h>
#include <zorva/panic.h>
#include <zorva/taint.h>
#include <zorva/module.h>
#include <zorva/jump_label.h>
#include <zorva/mm_types.h>
#include <zorva/rcupdate.h>
#include <zorva/bottom_half.h>
#include <zorva/stacktrace.h>
#include <zorva/tick.h>
#include <asm/processor.h>
#include <asm/irqflags.h>
#include <asm/mmu_context.h>

extern "C" {
extern char __sched_text_start[], __sched_text_end[];
// Counts the users of preemption notifiers; while 0 no list is walked.
struct static_key preempt_notifier_key;
}

namespace {

inline void preempt_count_set(int count) { current->preempt_count = count; }

// The next task: when only fair tasks are runnable, ask the fair class
// directly; otherwise every class in order, from stop down.
inline struct task_struct *pick_next(struct rq *rq, struct task_struct *prev, struct rq_lock_cookie *rf)
{
	struct task_struct *p;

	if ((prev->sched_class == &sched_class_fair || prev->sched_class == &sched_class_idle) &&
	    rq->nr_running == rq->cfs.hier_nr_running) {
		p = sched_class_fair.pick_next(rq, prev, rf);
		if (p != RETRY_TASK) {
			if (!p)
				p = sched_class_idle.pick_next(rq, prev, rf);
			return p;
		}
	}
again:
	for_each_class(c) {
		p = c->pick_next(rq, prev, rf);
		if (p == RETRY_TASK)
			goto again;
		if (p)
			return p;
	}
	BUG();
	return nullptr;
}

void fire_sched_out(struct task_struct *prev, struct task_struct *next)
{
	struct hash_chain_node *n = prev->preempt_notifiers.first;

	for (; n; n = n->next) {
		struct preempt_notifier *notifier = container_of(n, struct preempt_notifier, link);
		notifier->ops->sched_out(notifier, next);
	}
}

void fire_sched_in(struct task_struct *curr, int cpu)
{
	struct hash_chain_node *n = curr->preempt_notifiers.first;

	for (; n; n = n->next) {
		struct preempt_notifier *notifier = container_of(n, struct preempt_notifier, link);
		notifier->ops->sched_in(notifier, cpu);
	}
}

// The statistics every switch keeps: CPU time of the task leaving, queue
// delay of the one arriving.
inline void account_switch(struct rq *rq, struct task_struct *prev, struct task_struct *next)
{
	u64 clock = rq->clock;

	if (prev != rq->idle) {
		rq->rq_cpu_time += clock - prev->sched_info.last_arrival;
		if (prev->state == TASK_RUNNING && !prev->sched_info.last_queued)
			prev->sched_info.last_queued = clock;
	}
	if (next != rq->idle) {
		u64 queued = next->sched_info.last_queued;
		u64 delta = queued ? clock - queued : 0;
		next->sched_info.last_queued = 0;
		next->sched_info.run_delay += delta;
		next->sched_info.last_arrival = clock;
		next->sched_info.pcount++;
		rq->rq_sched_info.run_delay += delta;
		rq->rq_sched_info.pcount++;
	}
}

__no_lock_analysis __sched struct rq *context_switch(struct rq *rq, struct task_struct *prev, struct task_struct *next,
                                  struct rq_lock_cookie *rf)
{
	account_switch(rq, prev, next);
	if (static_key_false(&preempt_notifier_key))
		fire_sched_out(prev, next);
	WRITE_ONCE(next->on_cpu, 1);

	// A kernel thread borrows the address space that is loaded; it goes
	// back only when a task with its own space follows.
	struct mm_struct *mm = next->mm, *oldmm = prev->active_mm;
	if (!mm) {
		next->active_mm = oldmm;
		mmgrab(oldmm);
	} else if (mm != oldmm) {
		arm64_mm_switch(oldmm, mm, next);
	}
	if (!prev->mm) {
		prev->active_mm = nullptr;
		rq->prev_mm = oldmm;
	}

	rq->clock_update_flags &= ~(RQCF_ACT_SKIP | RQCF_SKIP_REQ);
	rq_unpin_lock(rq, rf);
	// The lock stays held across the switch; the task switched in releases
	// it.
	lock_release(&rq->lock.dep_map, 1, _RET_IP_);

	prev = arm64_switch_to(prev, next);
	barrier();
	return sched_finish_switch(prev);
}

} // namespace

extern "C" {

bool addr_in_sched_text(unsigned long addr)
{
	return addr >= (unsigned long)__sched_text_start && addr < (unsigned long)__sched_text_end;
}

// Scheduling with a non-zero preemption count.
noinline void sched_report_atomic_schedule(struct task_struct *prev)
{
	if (oops_in_progress)
		return;
	printk(KERN_ERR "BUG: scheduling while atomic: %s/%d/0x%08x\n", prev->comm, prev->pid,
	       preempt_count());
	debug_show_held_locks(prev);
	print_modules();
	if (arch_irqs_disabled())
		print_irqtrace_events(prev);
	if (panic_on_warn)
		panic("scheduling while atomic\n");
	dump_stack();
	add_taint(TAINT_WARN, LOCKDEP_STILL_OK);
}

__no_lock_analysis __sched void sched_core_switch(bool preempt)
{
	struct rq *rq = this_rq();
	struct task_struct *prev = rq->curr;
	struct rq_lock_cookie rf;

	if (unlikely(preempt_count() != 1)) {
		sched_report_atomic_schedule(prev);
		preempt_count_set(1);
	}
	if (READ_ONCE(sched_schedstats))
		rq->sched_count++;
	if (sched_feat(SF_HRTICK))
		rq_hrtick_cancel(rq);

	arch_local_irq_disable();
	rcu_note_context_switch(preempt);
	// The barrier orders the task's store of its sleeping state before the
	// reads of its state and signals below; a waker's barrier after taking
	// the task's pi_lock pairs with it.
	raw_spin_lock(&rq->lock);
	rq_pin_lock(rq, &rf);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);

	// A skip request made by a queueing event becomes a skip in force.
	rq->clock_update_flags <<= 1;
	rq_clock_update(rq);

	unsigned long *switch_count = &prev->nr_involuntary_switches;
	long state = prev->state;
	if (!preempt && state) {
		if (signal_pending_state(state, prev)) {
			prev->state = TASK_RUNNING;
		} else {
			sched_deactivate_task(rq, prev, DEQUEUE_SLEEP | DEQUEUE_NOCLOCK);
			prev->on_rq = 0;
			if (prev->in_iowait)
				atomic_inc(&rq->nr_iowait);
			if (prev->flags & TF_WQ_WORKER) {
				struct task_struct *to_wake = wq_hook_worker_sleeps(prev);
				if (to_wake)
					sched_wake_local_task(to_wake, &rf);
			}
		}
		switch_count = &prev->nr_voluntary_switches;
	}

	struct task_struct *next = pick_next(rq, prev, &rf);
	clear_tsk_thread_flag(prev, TIF_NEED_RESCHED);

	if (likely(prev != next)) {
		rq->nr_switches++;
		rq->curr = next;
		++*switch_count;
		rq = context_switch(rq, prev, next, &rf);
	} else {
		rq->clock_update_flags &= ~(RQCF_ACT_SKIP | RQCF_SKIP_REQ);
		rq_unpin_lock(rq, &rf);
		raw_spin_unlock_irq(&rq->lock);
	}
	if (unlikely(rq->balance_callback))
		rq_run_balance_callbacks(rq);
}

// Run by the task switched in, first thing (a new task from its fork
// return): the switched-out task may now run elsewhere.
__no_lock_analysis __sched struct rq *sched_finish_switch(struct task_struct *prev)
{
	struct rq *rq = this_rq();
	struct mm_struct *mm = rq->prev_mm;

	if (WARN_ONCE(preempt_count() != 2, "corrupted preempt_count: %s/%d/0x%x\n", current->comm,
	              current->pid, preempt_count()))
		preempt_count_set(2);
	rq->prev_mm = nullptr;
	long prev_state = prev->state;

	vtime_switch_task_if_active(prev);
	__atomic_store_n(&prev->on_cpu, 0, __ATOMIC_RELEASE);

	// The run-queue lock changes hands to the task switched in.
	rq->lock.owner = current;
	rq->lock.owner_cpu = smp_processor_id();
	lock_acquire(&rq->lock.dep_map, 0, 0, LOCKDEP_READ_EXCLUSIVE, 1, nullptr, _RET_IP_);
	raw_spin_unlock_irq(&rq->lock);

	if (static_key_false(&preempt_notifier_key))
		fire_sched_in(current, cpu_of(rq));
	if (mm)
		mmdrop(mm);
	if (unlikely(prev_state == TASK_DEAD)) {
		if (prev->sched_class->dead)
			prev->sched_class->dead(prev);
		task_stack_release_ref(prev);
		put_task_struct(prev);
	}
	if (tick_nohz_full_running)
		tick_task_switch_hook();
	return rq;
}

__sched void schedule(void)
{
	do {
		preempt_count_add(1);
		sched_core_switch(false);
		preempt_count_sub(1);
	} while (need_resched_of(current));
}

// For a caller that holds exactly one level of preemption disable.
__sched void schedule_preempt_off(void)
{
	preempt_count_sub(1);
	schedule();
	preempt_count_add(1);
}

__sched void sched_preempt_common(void)
{
	do {
		preempt_count_add(1);
		sched_core_switch(true);
		preempt_count_sub(1);
	} while (need_resched_of(current));
}

// The idle task's switch: it stays runnable and holds one preemption level.
__sched void sched_idle_switch(void)
{
	WARN_ON_ONCE(current->state);
	do {
		sched_core_switch(false);
	} while (need_resched_of(current));
}

__sched int _cond_resched(void)
{
	if (!preempt_count() && need_resched_of(current)) {
		sched_preempt_common();
		return 1;
	}
	// A reschedule point passed without switching is still a quiescent
	// state for RCU when a grace period asked for one.
	rcu_all_qs();
	return 0;
}

// Only when the lock is the one level held.
__no_lock_analysis __sched int __cond_resched_lock(spinlock_t *lock)
{
	int resched = preempt_count() == PREEMPT_OFFSET && need_resched_of(current);

	lockdep_assert_held(lock);
	if (resched) {
		spin_unlock(lock);
		sched_preempt_common();
		spin_lock(lock);
	}
	return resched;
}

__sched int __cond_resched_softirq(void)
{
	BUG_ON(!(preempt_count() & SOFTIRQ_MASK));
	if (preempt_count() == SOFTIRQ_DISABLE_OFFSET && need_resched_of(current)) {
		__local_bh_enable_ip(_RET_IP_, SOFTIRQ_DISABLE_OFFSET);
		sched_preempt_common();
		__local_bh_disable_ip(_RET_IP_, SOFTIRQ_DISABLE_OFFSET);
		return 1;
	}
	return 0;
}

__sched long sys_sched_yield(void)
{
	struct rq_lock_cookie rf;

	arch_local_irq_disable();
	struct rq *rq = this_rq();
	rq_lock(rq, &rf);
	if (READ_ONCE(sched_schedstats))
		rq->yld_count++;
	current->sched_class->yield(rq);
	// Unlock with interrupts still off, then switch.
	preempt_count_add(1);
	rq_unlock(rq, &rf);
	preempt_count_sub(1);
	schedule();
	return 0;
}

__sched void yield(void)
{
	set_current_state(TASK_RUNNING);
	sys_sched_yield();
}

// Lets p run next if its class allows; 1 when it will, 0 when not, -ESRCH
// when neither CPU has anything else to run.
__sched int yield_to(struct task_struct *p, bool preempt)
{
	struct task_struct *curr = current;
	struct rq *rq, *p_rq;
	int yielded = 0;
	unsigned long flags = arch_local_irq_save();

	rq = this_rq();
again:
	p_rq = task_rq(p);
	if (rq->nr_running == 1 && p_rq->nr_running == 1) {
		yielded = -ESRCH;
		goto out_irq;
	}
	rq_double_lock(rq, p_rq);
	if (task_rq(p) != p_rq) {
		rq_double_unlock(rq, p_rq);
		goto again;
	}
	if (curr->sched_class->yield_to && curr->sched_class == p->sched_class && !task_running(p_rq, p) &&
	    p->state == TASK_RUNNING) {
		yielded = curr->sched_class->yield_to(rq, p, preempt);
		if (yielded) {
			if (READ_ONCE(sched_schedstats))
				rq->yld_count++;
			if (preempt && rq != p_rq)
				rq_resched_curr(p_rq);
		}
	}
	rq_double_unlock(rq, p_rq);
out_irq:
	arch_local_irq_restore(flags);
	if (yielded > 0)
		schedule();
	return yielded;
}

int io_wait_begin(void)
{
	int old = current->in_iowait;

	current->in_iowait = 1;
	return old;
}

void io_wait_end(int old) { current->in_iowait = old; }

__sched void io_schedule(void)
{
	int token = io_wait_begin();
	schedule();
	io_wait_end(token);
}

__sched long io_schedule_timeout(long timeout)
{
	int token = io_wait_begin();
	long ret = schedule_timeout(timeout);
	io_wait_end(token);
	return ret;
}

// The exiting task's last switch; the next task on this CPU drops the last
// references.
__sched __noreturn void sched_task_dead(void)
{
	// A wake-up still holding pi_lock has finished setting the task
	// running before it is marked dead.
	raw_spin_lock_irq(&current->pi_lock);
	raw_spin_unlock_irq(&current->pi_lock);
	current->state = TASK_DEAD;
	current->flags |= TF_NOFREEZE;
	sched_core_switch(false);
	BUG();
	for (;;)
		cpu_relax();
}

void preempt_notifier_inc(void) { static_key_slow_inc(&preempt_notifier_key); }
void preempt_notifier_dec(void) { static_key_slow_dec(&preempt_notifier_key); }

void preempt_notifier_register(struct preempt_notifier *notifier)
{
	if (!static_key_false(&preempt_notifier_key))
		WARN(1, "registering preempt_notifier while notifiers disabled\n");
	hash_chain_add_head(&notifier->link, &current->preempt_notifiers);
}

void preempt_notifier_unregister(struct preempt_notifier *notifier)
{
	hash_chain_del(&notifier->link);
}

void preempt_notifier_init(struct preempt_notifier *notifier, struct preempt_ops *ops)
{
	INIT_HASH_CHAIN_NODE(&notifier->link);
	notifier->ops = ops;
}

}
