// Deferred work of interrupts: softirqs (raised in task context, raised in
// an interrupt and run on its exit, the bounded pass, the preemption-count
// check), tasklets (run once per schedule, rescheduled from their own
// function, held while disabled), irq_work (the claim rules, newest first,
// lazy items and the tick, the IRQ-work interrupt) and the inter-processor
// message dispatch.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/interrupt.h>
#include <zorva/irq_work.h>
#include <zorva/tasklet_hrtimer.h>
#include <zorva/irqflags.h>
#include <zorva/bottom_half.h>
#include <zorva/sched.h>
#include <zorva/sprintf.h>
#include <zorva/jiffies.h>
#include <zorva/cpumask.h>
#include <asm/smp.h>
#include <asm/irqflags.h>
#include <asm/ptrace.h>

namespace {

// The vector nobody else uses: the tests install their own action on it.
constexpr unsigned int kTestVec = HRTIMER_SOFTIRQ;

int action_runs;
int reraise_left;
bool unbalance_preempt;

void test_action(struct softirq_action *)
{
	action_runs++;
	if (reraise_left > 0) {
		reraise_left--;
		softirq_raise(kTestVec);
	}
	if (unbalance_preempt) {
		unbalance_preempt = false;
		preempt_count_add(1);
	}
}

struct test_vector {
	test_vector()
	{
		action_runs = 0;
		reraise_left = 0;
		softirq_set_handler(kTestVec, test_action);
	}
	~test_vector() { softirq_set_handler(kTestVec, nullptr); }
};

// The last bottom-half enable runs what is pending, unless ksoftirqd was
// woken for it: then ksoftirqd does, once the runner (the idle task) lets
// it have the CPU.
void bh_cycle(void)
{
	local_bh_disable();
	local_bh_enable();
}

void run_softirqs_now(void)
{
	bh_cycle();
	ktest_let_ksoftirqd_run();
}

// Everything queued before the test runs first, with interrupts off as the
// interrupt would.
void drain_irq_work(void)
{
	unsigned long flags;
	local_irq_save(flags);
	irq_work_run();
	local_irq_restore(flags);
}

void tick_irq_work(void)
{
	unsigned long flags;
	local_irq_save(flags);
	irq_work_run_from_tick();
	local_irq_restore(flags);
}

// Takes inter-processor message `ipi` as the root handler would.
void take_ipi(unsigned int ipi)
{
	static struct pt_regs regs;
	unsigned long flags;
	local_irq_save(flags);
	arm64_handle_ipi(ipi, &regs);
	local_irq_restore(flags);
}

// ---------------------------------------------------------------------------
// Softirqs.

void raised_in_task_context(struct ktest *t)
{
	test_vector v;

	// Interrupts stay off while it is checked: a timer interrupt's exit
	// would run it.
	unsigned long flags;
	local_irq_save(flags);
	unsigned int before = softirq_run_count(0, kTestVec);
	softirq_raise(kTestVec);
	// No interrupt exit comes: it waits for ksoftirqd, which does not run
	// until the runner lets it.
	KT_EXPECT(t, softirq_pending_mask() & (1U << kTestVec));
	KT_EXPECT_EQ(t, action_runs, 0);
	KT_EXPECT(t, ksoftirqd_is_running());
	local_irq_restore(flags);
	run_softirqs_now();
	KT_EXPECT(t, !ksoftirqd_is_running());
	KT_EXPECT_EQ(t, action_runs, 1);
	KT_EXPECT(t, !(softirq_pending_mask() & (1U << kTestVec)));
	KT_EXPECT_EQ(t, softirq_run_count(0, kTestVec), before + 1);

	// Raised while bottom halves are disabled: runs at the enable.
	local_bh_disable();
	softirq_raise(kTestVec);
	KT_EXPECT_EQ(t, action_runs, 1);
	local_bh_enable();
	KT_EXPECT_EQ(t, action_runs, 2);
}

struct irq_work raise_work;
int raise_work_runs;

void raise_from_interrupt(struct irq_work *)
{
	raise_work_runs++;
	softirq_raise(kTestVec);
}

void raised_in_interrupt_runs_on_exit(struct ktest *t)
{
	test_vector v;

	drain_irq_work();
	init_irq_work(&raise_work, raise_from_interrupt);
	raise_work_runs = 0;
	irq_work_queue(&raise_work);
	take_ipi(IPI_IRQ_WORK);
	KT_EXPECT_EQ(t, raise_work_runs, 1);
	KT_EXPECT_EQ(t, action_runs, 1);
	KT_EXPECT(t, !(softirq_pending_mask() & (1U << kTestVec)));
	KT_EXPECT_EQ(t, preempt_count() & (HARDIRQ_MASK | SOFTIRQ_MASK), 0);
}

void bounded_pass(struct ktest *t)
{
	test_vector v;

	// An action that keeps raising itself: the pass ends after ten runs (or
	// at the next tick, or when a task waits for the CPU) and leaves the
	// rest to ksoftirqd.
	// Raised with bottom halves off, so that the enable runs the pass
	// (raised in task context it would wake ksoftirqd instead).
	ktest_let_ksoftirqd_run();
	reraise_left = 100;
	unsigned long start = jiffies;
	local_bh_disable();
	softirq_raise(kTestVec);
	local_bh_enable();
	// A task woken meanwhile (a kworker, say) ends the pass early too.
	if (jiffies == start && !need_resched())
		KT_EXPECT_EQ(t, action_runs, 10);
	else
		KT_EXPECT(t, action_runs >= 1 && action_runs <= 10);
	KT_EXPECT(t, softirq_pending_mask() & (1U << kTestVec));
	KT_EXPECT(t, ksoftirqd_is_running());
	int runs = action_runs;
	reraise_left = 0;
	// Whichever runs it, ksoftirqd or the enable, it runs once more.
	ktest_let_ksoftirqd_run();
	run_softirqs_now();
	KT_EXPECT_EQ(t, action_runs, runs + 1);
	KT_EXPECT(t, !(softirq_pending_mask() & (1U << kTestVec)));
}

void preempt_count_checked(struct ktest *t)
{
	test_vector v;
	char text[96];

	unbalance_preempt = true;
	int before = preempt_count();
	// Raised with bottom halves off, so that no interrupt runs it on its
	// way out before the enable below does.
	ktest_log::start();
	local_bh_disable();
	softirq_raise(kTestVec);
	local_bh_enable();
	ktest_log::stop();
	// The counter is put back.
	KT_EXPECT_EQ(t, preempt_count(), before);
	snprintf(text, sizeof(text), "softirq: huh, entered softirq %u HRTIMER ", kTestVec);
	KT_EXPECT(t, ktest_log::contains(text));
	// Inside: serving softirqs, plus the preemption level the bottom-half
	// enable keeps until they ran.
	int inside = before + SOFTIRQ_OFFSET + 1;
	snprintf(text, sizeof(text), " with preempt_count %08x, exited with %08x?\n", inside, inside + 1);
	KT_EXPECT(t, ktest_log::contains(text));
}

// ---------------------------------------------------------------------------
// Tasklets.

int tasklet_runs;
int tasklet_reschedules;
struct tasklet self_tasklet;

void count_tasklet(unsigned long data)
{
	tasklet_runs++;
	if (tasklet_reschedules > 0) {
		tasklet_reschedules--;
		tasklet_schedule(&self_tasklet);
	}
}

void tasklets_run_once_per_schedule(struct ktest *t)
{
	static DECLARE_TASKLET(once, count_tasklet, 0);

	tasklet_runs = 0;
	// Bottom halves off: no interrupt's exit runs it between the two; the
	// enable runs it here once ksoftirqd has nothing left.
	ktest_let_ksoftirqd_run();
	local_bh_disable();
	tasklet_schedule(&once);
	tasklet_schedule(&once);
	local_bh_enable();
	KT_EXPECT_EQ(t, tasklet_runs, 1);
	KT_EXPECT_EQ(t, once.state, 0UL);

	// Scheduled again from its own function: it runs again afterwards.
	tasklet_init(&self_tasklet, count_tasklet, 0);
	tasklet_runs = 0;
	tasklet_reschedules = 1;
	tasklet_hi_schedule(&self_tasklet);
	run_softirqs_now();
	run_softirqs_now();
	KT_EXPECT_EQ(t, tasklet_runs, 2);
	KT_EXPECT_EQ(t, self_tasklet.state, 0UL);
}

// A disabled tasklet goes back on its queue with its vector raised again,
// so ksoftirqd keeps taking it up until it is enabled: the case runs in a
// thread, which gets the CPU back from ksoftirqd at the tick.
int disabled_tasklet_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	static DECLARE_TASKLET_DISABLED(held, count_tasklet, 0);

	tasklet_runs = 0;
	tasklet_reschedules = 0;
	tasklet_schedule(&held);
	schedule_timeout_uninterruptible(2);
	// Requeued, its vector still pending.
	KT_EXPECT_EQ(t, READ_ONCE(tasklet_runs), 0);
	KT_EXPECT(t, softirq_pending_mask() & (1U << TASKLET_SOFTIRQ));
	KT_EXPECT(t, held.state & (1UL << TASKLET_STATE_SCHED));
	tasklet_enable(&held);
	for (int i = 0; i < 100 && !READ_ONCE(tasklet_runs); i++)
		schedule_timeout_uninterruptible(1);
	KT_EXPECT_EQ(t, READ_ONCE(tasklet_runs), 1);
	tasklet_kill(&held);
	KT_EXPECT_EQ(t, held.state, 0UL);
	return 0;
}

void disabled_tasklet_waits(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(disabled_tasklet_body, t), 0); }

// ---------------------------------------------------------------------------
// irq_work.

char order[8];
int order_len;
int runs_a, runs_b;
struct irq_work work_a, work_b, work_c;

void note_a(struct irq_work *) { order[order_len++] = 'a'; runs_a++; }
void note_b(struct irq_work *) { order[order_len++] = 'b'; }
void note_c(struct irq_work *) { order[order_len++] = 'c'; }
bool requeued;
void requeue_once(struct irq_work *w)
{
	runs_b++;
	if (runs_b == 1)
		requeued = irq_work_queue(w);
}

void reset_order(void)
{
	order_len = 0;
	order[0] = 0;
	runs_a = runs_b = 0;
}

void irq_work_claims_and_order(struct ktest *t)
{
	// With interrupts off the raised IPI to self waits: the items run only
	// when the test drains them.
	unsigned long flags;
	local_irq_save(flags);
	drain_irq_work();
	reset_order();
	init_irq_work(&work_a, note_a);
	init_irq_work(&work_b, note_b);
	init_irq_work(&work_c, note_c);

	KT_EXPECT(t, irq_work_queue(&work_a));
	// Pending: the queued run serves this caller too.
	KT_EXPECT(t, !irq_work_queue(&work_a));
	KT_EXPECT_EQ(t, work_a.flags, IRQ_WORK_CLAIMED);
	KT_EXPECT(t, irq_work_queue(&work_b));
	KT_EXPECT(t, irq_work_queue(&work_c));
	drain_irq_work();
	order[order_len] = 0;
	// Newest first, each once.
	KT_EXPECT_STREQ(t, order, "cba");
	KT_EXPECT_EQ(t, runs_a, 1);
	KT_EXPECT_EQ(t, work_a.flags, 0UL);

	// Queued again from its own function: it runs a second time.
	reset_order();
	init_irq_work(&work_b, requeue_once);
	KT_EXPECT(t, irq_work_queue(&work_b));
	drain_irq_work();
	KT_EXPECT(t, requeued);
	KT_EXPECT_EQ(t, runs_b, 1);
	KT_EXPECT_EQ(t, work_b.flags, IRQ_WORK_CLAIMED);
	drain_irq_work();
	KT_EXPECT_EQ(t, runs_b, 2);
	KT_EXPECT_EQ(t, work_b.flags, 0UL);

	local_irq_restore(flags);
	// An idle item needs no waiting (asked with interrupts on, as it must be).
	irq_work_sync(&work_b);
}

void irq_work_and_the_tick(struct ktest *t)
{
	arm64_ipi_sender_t saved = arm64_ipi_sender_installed;

	drain_irq_work();
	reset_order();
	// Without an IPI sender the tick runs raised items, and keeps ticking
	// while they wait.
	arm64_ipi_sender_installed = nullptr;
	init_irq_work(&work_a, note_a);
	KT_EXPECT(t, !irq_work_keeps_tick());
	irq_work_queue(&work_a);
	KT_EXPECT(t, irq_work_keeps_tick());
	tick_irq_work();
	KT_EXPECT_EQ(t, runs_a, 1);
	KT_EXPECT(t, !irq_work_keeps_tick());

	// A lazy item waits for the tick even when a sender exists.
	init_irq_work(&work_c, note_c);
	work_c.flags = IRQ_WORK_LAZY;
	irq_work_queue(&work_c);
	KT_EXPECT(t, irq_work_keeps_tick());
	tick_irq_work();
	order[order_len] = 0;
	KT_EXPECT_STREQ(t, order, "ac");
	KT_EXPECT_EQ(t, work_c.flags, IRQ_WORK_LAZY);

	// Queued on a CPU, a lazy item goes to the raised list all the same.
	irq_work_queue_on(&work_c, (int)smp_processor_id());
	arm64_ipi_sender_installed = saved;
	drain_irq_work();
	order[order_len] = 0;
	KT_EXPECT_STREQ(t, order, "acc");
}

int ipis_sent;
unsigned int last_ipi;

void record_ipi(const struct cpumask *, unsigned int ipi)
{
	ipis_sent++;
	last_ipi = ipi;
}

void irq_work_interrupt(struct ktest *t)
{
	arm64_ipi_sender_t saved = arm64_ipi_sender_installed;

	drain_irq_work();
	reset_order();
	init_irq_work(&work_a, note_a);
	init_irq_work(&work_b, note_b);
	if (saved) {
		// A controller's sender exists: the IRQ-work interrupt is real.
		irq_work_queue(&work_a);
		for (int spin = 0; spin < 1000000 && !runs_a; spin++)
			cpu_relax();
		KT_EXPECT_EQ(t, runs_a, 1);
		return;
	}

	// Until then a sender of the test's own records the request, and the
	// message is taken as the controller would deliver it.
	arm64_ipi_sender_installed = record_ipi;
	ipis_sent = 0;
	unsigned int taken = arm64_ipi_count(smp_processor_id(), IPI_IRQ_WORK);
	irq_work_queue(&work_a);
	// Only the push that finds the list empty raises.
	irq_work_queue(&work_b);
	KT_EXPECT_EQ(t, ipis_sent, 1);
	KT_EXPECT_EQ(t, last_ipi, (unsigned int)IPI_IRQ_WORK);
	KT_EXPECT_EQ(t, runs_a, 0);
	take_ipi(IPI_IRQ_WORK);
	order[order_len] = 0;
	KT_EXPECT_STREQ(t, order, "ba");
	KT_EXPECT_EQ(t, arm64_ipi_count(smp_processor_id(), IPI_IRQ_WORK), taken + 1);
	// With a sender the tick leaves raised items to the interrupt.
	irq_work_queue(&work_a);
	tick_irq_work();
	KT_EXPECT_EQ(t, runs_a, 1);
	take_ipi(IPI_IRQ_WORK);
	KT_EXPECT_EQ(t, runs_a, 2);
	arm64_ipi_sender_installed = saved;
}

void unknown_ipi(struct ktest *t)
{
	char text[48];

	ktest_log::start();
	take_ipi(NR_IPI);
	ktest_log::stop();
	snprintf(text, sizeof(text), "CPU%u: Unknown IPI message 0x%x\n", smp_processor_id(), (unsigned int)NR_IPI);
	KT_EXPECT(t, ktest_log::contains(text));
}

struct tasklet_hrtimer tht;
int tht_runs;
bool tht_in_softirq;

enum hrtimer_restart tht_function(struct hrtimer *timer)
{
	tht_runs++;
	tht_in_softirq = in_serving_softirq() && !in_irq();
	if (tht_runs == 1) {
		hrtimer_forward_now(timer, ns_to_ktime(NSEC_PER_MSEC));
		return HRTIMER_RESTART;
	}
	return HRTIMER_NORESTART;
}

void tasklet_driven_hrtimer(struct ktest *t)
{
	tht_runs = 0;
	tasklet_hrtimer_init(&tht, tht_function, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	tasklet_hrtimer_start(&tht, ns_to_ktime(NSEC_PER_MSEC), HRTIMER_MODE_REL);
	// The timer fires from the tick; its function runs in the tasklet and
	// restarts it once.
	unsigned long end = jiffies + 50;
	while (tht_runs < 2 && time_before(jiffies, end))
		cpu_relax();
	KT_EXPECT_EQ(t, tht_runs, 2);
	KT_EXPECT(t, tht_in_softirq);
	tasklet_hrtimer_cancel(&tht);
	KT_EXPECT_EQ(t, tht.tasklet.state, 0UL);
}

KTEST_SUITE(softirq, "softirq",
	KTEST_CASE(raised_in_task_context),
	KTEST_CASE(raised_in_interrupt_runs_on_exit),
	KTEST_CASE(bounded_pass),
	KTEST_CASE(preempt_count_checked),
	KTEST_CASE(tasklets_run_once_per_schedule),
	KTEST_CASE(disabled_tasklet_waits),
	KTEST_CASE(tasklet_driven_hrtimer));

KTEST_SUITE(softirq_work, "softirq.irq_work",
	KTEST_CASE(irq_work_claims_and_order),
	KTEST_CASE(irq_work_and_the_tick),
	KTEST_CASE(irq_work_interrupt),
	KTEST_CASE(unknown_ipi));

} // namespace
