// Instructions per interrupt: an SGI sent to the running CPU and taken from
// EL1 through the exception entry, the GICv3 root handler and the message
// dispatcher into a message whose action is nothing (the wake-up message
// outside the ACPI parking protocol), and back.
#include "../ktest.h"
#include "bench.h"
#include <zorva/cpumask.h>
#include <asm/irqflags.h>
#include <asm/smp.h>
#include "../../../drivers/irqchip/irq-gic-v3.h"

static constexpr int kInterrupts = 100;

// Window 0: kInterrupts SGIs to self, each taken at once.
static void sgi_round_trip(struct ktest *t)
{
	unsigned int cpu = smp_processor_id();
	const struct cpumask *self = cpumask_of(cpu);
	unsigned long flags = arch_local_irq_save();
	arch_local_irq_enable();
	// The first one prints the one-time report of the wake-up message.
	gicv3_sgi_send(self, IPI_WAKEUP);
	unsigned int before = arm64_ipi_count(cpu, IPI_WAKEUP);
	BENCH_WINDOW_START();
	for (int i = 0; i < kInterrupts; i++)
		gicv3_sgi_send(self, IPI_WAKEUP);
	BENCH_WINDOW_STOP();
	arch_local_irq_restore(flags);
	KT_EXPECT_EQ(t, arm64_ipi_count(cpu, IPI_WAKEUP) - before, kInterrupts);
}

static int bench_gic_setup(void) { return gicv3_data.domain ? 0 : -1; }

static const struct ktest_case bench_gic_cases[] = {
	KTEST_CASE(sgi_round_trip),
};
static const struct ktest_suite bench_gic_suite __used __section(".ktest.suites") __aligned(8) = {
	"bench.gic", bench_gic_cases, ARRAY_SIZE(bench_gic_cases), bench_gic_setup};
