// Softirqs and tasklets: ten numbered deferred-work vectors that run after
// hard interrupts, when bottom halves are enabled again, or in the CPU's
// ksoftirqd thread when they keep recurring; the bottom-half count in the
// preemption counter; the hard-interrupt enter and exit hooks that run
// pending softirqs on the way out; and tasklets, small deferred functions
// run from two of the vectors on the CPU that queued them.
#include <zorva/pending.h>
#include <zorva/interrupt.h>
#include <zorva/tasklet_hrtimer.h>
#include <zorva/irq_events.h>
#include <zorva/bottom_half.h>
#include <zorva/irqflags.h>
#include <zorva/lockdep.h>
#include <zorva/sched.h>
#include <zorva/jiffies.h>
#include <zorva/rcupdate.h>
#include <zorva/tick.h>
#include <zorva/cpumask.h>
#include <zorva/percpu.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/panic.h>
#include <zorva/start.h>
#include <zorva/init.h>
#include <zorva/smpboot.h>
#include <zorva/cpuhotplug.h>
#include <asm/irqflags.h>
#include <asm/sysreg.h>

namespace {

struct tasklet_queue {
	struct tasklet *head;
	struct tasklet **tail;
};

// One cache line per CPU; the pending mask is its first word.
struct alignas(128) softirq_cpu {
	u32 pending;
	struct tasklet_queue normal;
	struct tasklet_queue hi;
	struct task_struct *ksoftirqd;
	u32 runs[NR_SOFTIRQS];
};
static_assert(sizeof(struct softirq_cpu) == 128);

DEFINE_PER_CPU_SHARED_ALIGNED(softirq_cpu, irq_stat);
struct softirq_action softirq_vec[NR_SOFTIRQS];

// A pass ends after this many restarts or one tick, whichever is first.
constexpr int kMaxRestarts = 10;
constexpr unsigned long kMaxSoftirqJiffies = 1;

softirq_cpu *this_cpu(void) { return this_cpu_ptr(&irq_stat); }

void wake_ksoftirqd(void)
{
	struct task_struct *tsk = this_cpu()->ksoftirqd;

	if (tsk && tsk->state != TASK_RUNNING)
		wake_up_process(tsk);
}

// Subtracts a bottom-half count without running softirqs; interrupts off.
void bh_enable_counted(unsigned int cnt)
{
	WARN_ON_ONCE(!arch_irqs_disabled());
	if (softirq_count() == (int)(cnt & SOFTIRQ_MASK))
		trace_softirqs_on(_RET_IP_);
	preempt_count_sub((int)cnt);
}

namespace {

// Softirqs run from the end of an interrupt belong to softirq context only:
// the validator leaves the hard-interrupt context for their duration.
bool lockdep_softirq_start(void)
{
	bool in_hardirq = current->hardirq_context;

	if (in_hardirq)
		lockdep_hardirq_exit();
	lockdep_softirq_enter();
	return in_hardirq;
}

void lockdep_softirq_end(bool in_hardirq)
{
	lockdep_softirq_exit();
	if (in_hardirq)
		lockdep_hardirq_enter();
}

} // namespace

void softirq_process(void)
{
	unsigned long end = jiffies + kMaxSoftirqJiffies;
	u32 old_flags = current->flags;
	int restarts = kMaxRestarts;
	softirq_cpu *cpu = this_cpu();
	u32 pending = cpu->pending;

	// Softirq work must not dip into the reserves of the reclaim path that
	// it happened to interrupt.
	current->flags &= ~PF_MEMALLOC;
	__local_bh_disable_ip(_RET_IP_, SOFTIRQ_OFFSET);
	bool in_hardirq = lockdep_softirq_start();

restart:
	cpu->pending = 0;
	local_irq_enable();

	for (unsigned int nr = 0; pending; nr++, pending >>= 1) {
		if (!(pending & 1))
			continue;
		struct softirq_action *h = &softirq_vec[nr];
		int before = preempt_count();

		cpu->runs[nr]++;
		if (unlikely(!h->action)) {
			WARN_ONCE(1, "softirq: vector %u (%s) raised without an action\n", nr, softirq_names[nr]);
			continue;
		}
		trace_softirq_entry(nr);
		h->action(h);
		trace_softirq_exit(nr);
		if (unlikely(before != preempt_count())) {
			printk(KERN_ERR "softirq: huh, entered softirq %u %s %p with preempt_count %08x, exited with %08x?\n",
			       nr, softirq_names[nr], (void *)h->action, before, preempt_count());
			current->preempt_count = before;
		}
	}

	rcu_bh_qs();
	local_irq_disable();

	pending = cpu->pending;
	if (pending) {
		if (time_before(jiffies, end) && !need_resched() && --restarts)
			goto restart;
		wake_ksoftirqd();
	}

	lockdep_softirq_end(in_hardirq);
	bh_enable_counted(SOFTIRQ_OFFSET);
	WARN_ON_ONCE(in_interrupt());
	current->flags = (current->flags & ~PF_MEMALLOC) | (old_flags & PF_MEMALLOC);
}

void tasklet_queue_run(struct tasklet_queue *q, unsigned int vec)
{
	struct tasklet *list;

	arch_local_irq_disable();
	list = q->head;
	q->head = nullptr;
	q->tail = &q->head;
	arch_local_irq_enable();

	while (list) {
		struct tasklet *t = list;
		list = list->next;

		if (!test_and_set_bit_lock(TASKLET_STATE_RUN, &t->state)) {
			if (!atomic_read(&t->disable_count)) {
				if (!test_and_clear_bit(TASKLET_STATE_SCHED, &t->state))
					BUG();
				t->function(t->data);
				clear_bit_unlock(TASKLET_STATE_RUN, &t->state);
				continue;
			}
			clear_bit_unlock(TASKLET_STATE_RUN, &t->state);
		}
		// Running elsewhere or disabled: back on the queue for the next
		// pass.
		arch_local_irq_disable();
		t->next = nullptr;
		*q->tail = t;
		q->tail = &t->next;
		softirq_mark_pending(vec);
		arch_local_irq_enable();
	}
}

void tasklet_run(struct softirq_action *) { tasklet_queue_run(&this_cpu()->normal, TASKLET_SOFTIRQ); }
void tasklet_hi_run(struct softirq_action *) { tasklet_queue_run(&this_cpu()->hi, HI_SOFTIRQ); }

void tasklet_enqueue(struct tasklet_queue *q, struct tasklet *t, unsigned int vec)
{
	unsigned long flags;

	// Announced masking: raising may wake ksoftirqd, whose wake-up lock
	// saves and restores the interrupt state itself.
	local_irq_save(flags);

	if (unlikely(!q->tail))
		q->tail = &q->head;
	t->next = nullptr;
	*q->tail = t;
	q->tail = &t->next;
	softirq_raise_irqoff(vec);
	local_irq_restore(flags);
}

} // namespace

extern "C" {

const char *const softirq_names[NR_SOFTIRQS] = {"HI",    "TIMER",   "NET_TX", "NET_RX",  "BLOCK",
                                                "IRQ_POLL", "TASKLET", "SCHED",  "HRTIMER", "RCU"};

void softirq_set_handler(unsigned int nr, void (*action)(struct softirq_action *))
{
	softirq_vec[nr].action = action;
}

void softirq_mark_pending(unsigned int nr)
{
	trace_softirq_raise(nr);
	this_cpu()->pending |= 1U << nr;
}

void softirq_raise_irqoff(unsigned int nr)
{
	softirq_mark_pending(nr);
	// An interrupt exit runs it; in task context only ksoftirqd would.
	if (!in_interrupt())
		wake_ksoftirqd();
}

void softirq_raise(unsigned int nr)
{
	unsigned long flags;
	local_irq_save(flags);
	softirq_raise_irqoff(nr);
	local_irq_restore(flags);
}

u32 softirq_pending_mask(void) { return READ_ONCE(this_cpu()->pending); }

unsigned int softirq_run_count(int cpu, unsigned int nr)
{
	if (cpu < 0 || (unsigned int)cpu >= nr_cpu_ids || nr >= NR_SOFTIRQS)
		return 0;
	return READ_ONCE(per_cpu(irq_stat, cpu).runs[nr]);
}

bool ksoftirqd_is_running(void)
{
	struct task_struct *tsk = this_cpu()->ksoftirqd;
	return tsk && tsk->state == TASK_RUNNING;
}

void softirq_do_pending(void)
{
	if (in_interrupt())
		return;
	// Tracked masking: the pass enables and disables interrupts for the
	// lock validator, and the restore must tell it the state it leaves.
	unsigned long flags;
	local_irq_save(flags);
	if (this_cpu()->pending && !ksoftirqd_is_running())
		softirq_process();
	local_irq_restore(flags);
}

// The lock validator hears of the first disabling level and of the last
// enabling one.
void __local_bh_disable_ip(unsigned long ip, unsigned int cnt)
{
	WARN_ON_ONCE(in_irq());
	unsigned long flags = arch_local_irq_save();
	preempt_count_add((int)cnt);
	if (softirq_count() == (int)(cnt & SOFTIRQ_MASK))
		trace_softirqs_off(ip);
	arch_local_irq_restore(flags);
}

void __local_bh_enable_ip(unsigned long ip, unsigned int cnt)
{
	WARN_ON_ONCE(in_irq() || arch_irqs_disabled());
	unsigned long flags;
	local_irq_save(flags);
	if (softirq_count() == SOFTIRQ_DISABLE_OFFSET)
		trace_softirqs_on(ip);
	// Keep preemption off until the softirqs ran.
	preempt_count_sub((int)cnt - 1);
	if (unlikely(!in_interrupt() && this_cpu()->pending))
		softirq_do_pending();
	preempt_count_sub(1);
	local_irq_restore(flags);
}

void _local_bh_enable(void)
{
	WARN_ON_ONCE(in_irq());
	unsigned long flags = arch_local_irq_save();
	bh_enable_counted(SOFTIRQ_DISABLE_OFFSET);
	arch_local_irq_restore(flags);
}

void hardirq_enter(void)
{
	rcu_irq_enter();
	// An interrupt that ends an idle period: the tick code catches up on
	// the time the CPU slept, with softirqs held back meanwhile.
	if (is_idle_task(current) && !in_interrupt()) {
		__local_bh_disable_ip(_RET_IP_, SOFTIRQ_DISABLE_OFFSET);
		tick_irq_enter_hook();
		_local_bh_enable();
	}
	preempt_count_add(HARDIRQ_OFFSET);
	lockdep_hardirq_enter();
}

void hardirq_exit(void)
{
	WARN_ON_ONCE(!arch_irqs_disabled());
	preempt_count_sub(HARDIRQ_OFFSET);
	if (!in_interrupt() && this_cpu()->pending && !ksoftirqd_is_running()) {
		// Forced threading leaves softirqs to ksoftirqd, once it exists.
		if (force_threading && this_cpu()->ksoftirqd)
			wake_ksoftirqd();
		else
			softirq_process();
	}
	if (!in_interrupt() && ((is_idle_task(current) && !need_resched()) ||
	                        tick_nohz_full_cpu(smp_processor_id())))
		tick_nohz_irq_exit_hook();
	rcu_irq_exit();
	// Last: everything above ran in hard-interrupt context for the
	// validator.
	lockdep_hardirq_exit();
}

void tasklet_init(struct tasklet *t, void (*function)(unsigned long), unsigned long data)
{
	t->next = nullptr;
	t->state = 0;
	atomic_set(&t->disable_count, 0);
	t->function = function;
	t->data = data;
}

void __tasklet_schedule(struct tasklet *t) { tasklet_enqueue(&this_cpu()->normal, t, TASKLET_SOFTIRQ); }

void __tasklet_hi_schedule(struct tasklet *t) { tasklet_enqueue(&this_cpu()->hi, t, HI_SOFTIRQ); }

void __tasklet_hi_schedule_first(struct tasklet *t)
{
	BUG_ON(!arch_irqs_disabled());
	struct tasklet_queue *q = &this_cpu()->hi;
	t->next = q->head;
	if (!q->head)
		q->tail = &t->next;
	q->head = t;
	softirq_mark_pending(HI_SOFTIRQ);
}

void tasklet_kill(struct tasklet *t)
{
	if (in_interrupt())
		printk(KERN_NOTICE "softirq: Attempt to kill tasklet from interrupt\n");
	while (test_and_set_bit(TASKLET_STATE_SCHED, &t->state)) {
		do {
			_cond_resched();
		} while (test_bit(TASKLET_STATE_SCHED, &t->state));
	}
	while (test_bit(TASKLET_STATE_RUN, &t->state))
		cpu_relax();
	clear_bit(TASKLET_STATE_SCHED, &t->state);
}

void tasklet_kill_dead_cpu(struct tasklet *t, unsigned int cpu)
{
	BUG_ON(cpumask_test_cpu(cpu, cpu_online_mask));
	BUG_ON(test_bit(TASKLET_STATE_RUN, &t->state));
	if (!test_bit(TASKLET_STATE_SCHED, &t->state))
		return;

	struct tasklet_queue *q = &per_cpu(irq_stat, cpu).normal;
	for (struct tasklet **i = &q->head; *i; i = &(*i)->next) {
		if (*i == t) {
			*i = t->next;
			if (*i == nullptr)
				q->tail = i;
			return;
		}
	}
	BUG();
}

int tasklet_takeover(unsigned int cpu)
{
	softirq_cpu *dead = &per_cpu(irq_stat, cpu);
	softirq_cpu *self;

	arch_local_irq_disable();
	self = this_cpu();
	if (dead->normal.head) {
		*self->normal.tail = dead->normal.head;
		self->normal.tail = dead->normal.tail;
		dead->normal.head = nullptr;
		dead->normal.tail = &dead->normal.head;
	}
	softirq_mark_pending(TASKLET_SOFTIRQ);
	if (dead->hi.head) {
		*self->hi.tail = dead->hi.head;
		self->hi.tail = dead->hi.tail;
		dead->hi.head = nullptr;
		dead->hi.tail = &dead->hi.head;
	}
	softirq_mark_pending(HI_SOFTIRQ);
	arch_local_irq_enable();
	return 0;
}

}

namespace {

// The timer's expiry (hard-interrupt context) only schedules the tasklet.
enum hrtimer_restart tasklet_hrtimer_fire(struct hrtimer *timer)
{
	struct tasklet_hrtimer *tt = container_of(timer, struct tasklet_hrtimer, timer);

	tasklet_hi_schedule(&tt->tasklet);
	return HRTIMER_NORESTART;
}

void tasklet_hrtimer_run(unsigned long data)
{
	auto *tt = (struct tasklet_hrtimer *)data;

	// A restart keeps the soft expiry and the slack the timer had.
	if (tt->function(&tt->timer) == HRTIMER_RESTART)
		hrtimer_restart(&tt->timer);
}

bool ksoftirqd_has_work(unsigned int) { return this_cpu()->pending; }

void ksoftirqd_run(unsigned int)
{
	local_irq_disable();
	if (this_cpu()->pending) {
		softirq_process();
		local_irq_enable();
		if (!_cond_resched())
			rcu_all_qs();
		return;
	}
	local_irq_enable();
}

struct percpu_thread_set softirq_threads = {
	.store = &irq_stat.ksoftirqd,
	.has_work_fn = ksoftirqd_has_work,
	.run_fn = ksoftirqd_run,
	.name_format = "ksoftirqd/%u",
};

// The per-CPU threads and the hand-over of a dead CPU's tasklets.
int __init softirq_threads_setup(void)
{
	__cpuhp_setup_state(CPUHP_SOFTIRQ_DEAD, "softirq:dead", false, nullptr, tasklet_takeover, false);
	if (smpboot_register_percpu_thread(&softirq_threads))
		panic("softirq: cannot create the ksoftirqd threads");
	return 0;
}

} // namespace

early_initcall(softirq_threads_setup);

extern "C" {

void tasklet_hrtimer_init(struct tasklet_hrtimer *tt, enum hrtimer_restart (*function)(struct hrtimer *),
                          int which_clock, enum hrtimer_mode mode)
{
	hrtimer_init(&tt->timer, which_clock, mode);
	tt->timer.function = tasklet_hrtimer_fire;
	tasklet_init(&tt->tasklet, tasklet_hrtimer_run, (unsigned long)tt);
	tt->function = function;
}

void __init softirq_boot_setup(void)
{
	unsigned int cpu;

	for_each_possible_cpu(cpu) {
		softirq_cpu *sc = &per_cpu(irq_stat, cpu);
		sc->normal.tail = &sc->normal.head;
		sc->hi.tail = &sc->hi.head;
	}
	softirq_set_handler(TASKLET_SOFTIRQ, tasklet_run);
	softirq_set_handler(HI_SOFTIRQ, tasklet_hi_run);
}

}

#include <zorva/nmi.h>

extern "C" {

void nmi_enter(void)
{
	TALVEK_PENDING();
}

void nmi_exit(void)
{
	TALVEK_PENDING();
}

}
