// CPU time accounting: charging time to the running task and to its CPU's
// counters, either one whole tick per timer tick by what the CPU was doing,
// or (on CPUs whose tick may stop) measured at each user/kernel transition
// and charged in tick-sized lumps; and reading a task's times back.
#include "sched.h"
#include <zorva/cputime.h>
#include <zorva/sched_clock.h>
#include <zorva/context_tracking.h>
#include <asm/irqflags.h>

namespace {

inline struct cpu_time_counters *this_counters(void) { return &this_rq()->cputime; }

// The interrupt nesting of the current context.
inline int irq_nesting(void) { return preempt_count() & (NMI_MASK | HARDIRQ_MASK | SOFTIRQ_MASK); }

inline bool vtime_active_here(void) { return context_tracking_active_on_cpu((int)smp_processor_id()); }

u64 vtime_elapsed(struct vtime *vt)
{
	u64 now = sched_clock();
	return now > vt->period_start ? now - vt->period_start : 0;
}

u64 vtime_take(struct vtime *vt)
{
	WARN_ON_ONCE(!arch_irqs_disabled());
	WARN_ON_ONCE(vt->mode == VTIME_INACTIVE);
	u64 e = vtime_elapsed(vt);
	vt->period_start += e;
	return e;
}

inline void vtime_write_begin(struct vtime *vt)
{
	__atomic_store_n(&vt->seqcount.sequence, vt->seqcount.sequence + 1, __ATOMIC_RELAXED);
	__atomic_thread_fence(__ATOMIC_RELEASE);
}

inline void vtime_write_end(struct vtime *vt)
{
	__atomic_thread_fence(__ATOMIC_RELEASE);
	__atomic_store_n(&vt->seqcount.sequence, vt->seqcount.sequence + 1, __ATOMIC_RELAXED);
}

void vtime_system_part(struct task_struct *t)
{
	struct vtime *vt = &t->vtime;

	vt->pending_system += vtime_take(vt);
	if (vt->pending_system >= TICK_NSEC) {
		cputime_charge_system(t, irq_nesting(), vt->pending_system);
		vt->pending_system = 0;
	}
}

void vtime_guest_part(struct task_struct *t)
{
	struct vtime *vt = &t->vtime;

	vt->pending_guest += vtime_take(vt);
	if (vt->pending_guest >= TICK_NSEC) {
		cputime_charge_guest(t, vt->pending_guest);
		vt->pending_guest = 0;
	}
}

} // namespace

extern "C" {

struct cpu_time_counters *cpu_time_counters_of(int cpu) { return &cpu_rq(cpu)->cputime; }

void cputime_charge_user(struct task_struct *p, u64 ns)
{
	p->user_time_ns += ns;
	this_counters()->ns[task_nice(p) > 0 ? CPUTIME_NICE : CPUTIME_USER] += ns;
}

void cputime_charge_guest(struct task_struct *p, u64 ns)
{
	struct cpu_time_counters *c = this_counters();

	p->user_time_ns += ns;
	p->guest_time_ns += ns;
	if (task_nice(p) > 0) {
		c->ns[CPUTIME_NICE] += ns;
		c->ns[CPUTIME_GUEST_NICE] += ns;
	} else {
		c->ns[CPUTIME_USER] += ns;
		c->ns[CPUTIME_GUEST] += ns;
	}
}

void cputime_charge_system_index(struct task_struct *p, u64 ns, enum cpu_time_index index)
{
	p->system_time_ns += ns;
	this_counters()->ns[index] += ns;
}

// Time in the kernel goes to guest time for a virtual CPU's task, else to
// interrupt, softirq or system time by what the CPU was serving.
void cputime_charge_system(struct task_struct *p, int hardirq_offset, u64 ns)
{
	if ((p->flags & TF_VCPU) && irq_nesting() == hardirq_offset) {
		cputime_charge_guest(p, ns);
		return;
	}
	enum cpu_time_index index;
	if ((preempt_count() & HARDIRQ_MASK) != (unsigned)hardirq_offset)
		index = CPUTIME_IRQ;
	else if (preempt_count() & SOFTIRQ_OFFSET)
		index = CPUTIME_SOFTIRQ;
	else
		index = CPUTIME_SYSTEM;
	cputime_charge_system_index(p, ns, index);
}

void cputime_charge_idle(u64 ns)
{
	struct rq *rq = this_rq();

	rq->cputime.ns[atomic_read(&rq->nr_iowait) ? CPUTIME_IOWAIT : CPUTIME_IDLE] += ns;
}

// The tick charges one whole tick to what it interrupted.
void cputime_tick_sample(struct task_struct *p, int user_tick)
{
	if (vtime_active_here())
		return;
	if (user_tick)
		cputime_charge_user(p, TICK_NSEC);
	else if (p == this_rq()->idle && irq_nesting() == HARDIRQ_OFFSET)
		cputime_charge_idle(TICK_NSEC);
	else
		cputime_charge_system(p, HARDIRQ_OFFSET, TICK_NSEC);
}

void cputime_charge_idle_ticks(unsigned long ticks) { cputime_charge_idle(ticks * TICK_NSEC); }

void vtime_leave_user(struct task_struct *t)
{
	struct vtime *vt = &t->vtime;

	vtime_write_begin(vt);
	vt->pending_user += vtime_take(vt);
	if (vt->pending_user >= TICK_NSEC) {
		cputime_charge_user(t, vt->pending_user);
		vt->pending_user = 0;
	}
	vt->mode = VTIME_SYS;
	vtime_write_end(vt);
}

void vtime_enter_user(struct task_struct *t)
{
	vtime_write_begin(&t->vtime);
	vtime_system_part(t);
	t->vtime.mode = VTIME_USER;
	vtime_write_end(&t->vtime);
}

void vtime_guest_enter(struct task_struct *t)
{
	vtime_write_begin(&t->vtime);
	vtime_system_part(t);
	current->flags |= TF_VCPU;
	vtime_write_end(&t->vtime);
}

void vtime_guest_exit(struct task_struct *t)
{
	vtime_write_begin(&t->vtime);
	vtime_guest_part(t);
	current->flags &= ~TF_VCPU;
	vtime_write_end(&t->vtime);
}

void vtime_charge_system(struct task_struct *t)
{
	if (!vtime_elapsed(&t->vtime))
		return;
	vtime_write_begin(&t->vtime);
	if (current->flags & TF_VCPU)
		vtime_guest_part(t);
	else
		vtime_system_part(t);
	vtime_write_end(&t->vtime);
}

void vtime_charge_idle(struct task_struct *t) { cputime_charge_idle(vtime_take(&t->vtime)); }

void vtime_switch_task(struct task_struct *prev)
{
	if (is_idle_task(prev))
		vtime_charge_idle(prev);
	else
		vtime_charge_system(prev);

	vtime_write_begin(&prev->vtime);
	prev->vtime.mode = VTIME_INACTIVE;
	vtime_write_end(&prev->vtime);

	struct vtime *vt = &current->vtime;
	vtime_write_begin(vt);
	vt->mode = VTIME_SYS;
	vt->period_start = sched_clock();
	vtime_write_end(vt);
}

void vtime_switch_task_if_active(struct task_struct *prev)
{
	if (vtime_active_here())
		vtime_switch_task(prev);
}

void vtime_start_idle(struct task_struct *t, int cpu)
{
	unsigned long flags = arch_local_irq_save();

	vtime_write_begin(&t->vtime);
	t->vtime.mode = VTIME_SYS;
	t->vtime.period_start = sched_clock();
	vtime_write_end(&t->vtime);
	arch_local_irq_restore(flags);
}

void vtime_init_idle(struct task_struct *t, int cpu)
{
	seqcount_init(&t->vtime.seqcount);
	vtime_start_idle(t, cpu);
}

// A task's times including what its virtual-time record holds back.
void task_cputime_read(struct task_struct *t, u64 *utime, u64 *stime)
{
	unsigned int seq;
	u64 u, s;

	do {
		seq = read_seqcount_begin(&t->vtime.seqcount);
		u = t->user_time_ns;
		s = t->system_time_ns;
		if (t->vtime.mode != VTIME_INACTIVE && !is_idle_task(t)) {
			u64 delta = vtime_elapsed(&t->vtime);
			if (t->vtime.mode == VTIME_USER || (t->flags & TF_VCPU))
				u += delta + t->vtime.pending_user;
			else if (t->vtime.mode == VTIME_SYS)
				s += delta + t->vtime.pending_system;
		}
	} while (read_seqcount_retry(&t->vtime.seqcount, seq));
	*utime = u;
	*stime = s;
}

u64 task_guest_time(struct task_struct *t)
{
	unsigned int seq;
	u64 g;

	do {
		seq = read_seqcount_begin(&t->vtime.seqcount);
		g = t->guest_time_ns;
		if (t->vtime.mode == VTIME_SYS && (t->flags & TF_VCPU))
			g += t->vtime.pending_guest + vtime_elapsed(&t->vtime);
	} while (read_seqcount_retry(&t->vtime.seqcount, seq));
	return g;
}

void task_cputime_adjusted(struct task_struct *p, u64 *ut, u64 *st)
{
	u64 utime, stime;

	task_cputime_read(p, &utime, &stime);
	cputime_adjust(utime, stime, p->se.sum_exec_runtime, &p->prev_cputime, ut, st);
}

}
