// Instructions of the interrupt core's paths: one hardware interrupt from
// the domain entry through the fast-EOI flow to a no-op handler and back
// (the software controller's chip operations are one counter increment
// each), and an irq_work item queued and run from the IRQ-work interrupt.
// Each window covers kRounds rounds after one that warms the path up.
#include "../ktest.h"
#include "../irq_fixture.h"
#include "bench.h"
#include <zorva/irq_work.h>
#include <asm/smp.h>

namespace {

constexpr int kRounds = 100;
int bench_dev;

irqreturn_t noop_handler(int, void *) { return IRQ_RET_HANDLED; }

void interrupt_through_the_core(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(1);

	KT_EXPECT_EQ(t, request_irq(irq, noop_handler, 0, "bench", &bench_dev), 0);
	c.raise(1);
	BENCH_WINDOW_START();
	for (int i = 0; i < kRounds; i++)
		c.raise(1);
	BENCH_WINDOW_STOP();
	KT_EXPECT_EQ(t, irq_total_count(irq), (unsigned int)kRounds + 1);
	free_irq(irq, &bench_dev);
}

int work_runs;
void count_work(struct irq_work *) { work_runs++; }

void irq_work_round(struct ktest *t)
{
	static struct irq_work work;
	static struct pt_regs regs;

	init_irq_work(&work, count_work);
	unsigned long flags = arch_local_irq_save();
	irq_work_queue(&work);
	arm64_handle_ipi(IPI_IRQ_WORK, &regs);
	BENCH_WINDOW_START();
	for (int i = 0; i < kRounds; i++) {
		irq_work_queue(&work);
		arm64_handle_ipi(IPI_IRQ_WORK, &regs);
	}
	BENCH_WINDOW_STOP();
	arch_local_irq_restore(flags);
	KT_EXPECT_EQ(t, work_runs, kRounds + 1);
}

} // namespace

KTEST_SUITE(bench_irq, "bench.irq",
	KTEST_CASE(interrupt_through_the_core),
	KTEST_CASE(irq_work_round));
