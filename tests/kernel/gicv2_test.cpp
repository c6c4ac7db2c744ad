// The GICv2 with its GICv2m frame, on QEMU's virt machine with
// gic-version=2: an SGI to self, a PPI, an SPI and a frame's MSI each reach
// their handler exactly once; masking, priorities, target routing and
// trigger settings show in the distributor's registers; an interrupt
// without a mapping is counted as bad; the specifier translation; the
// frame's SPI range checks and messages; the CPU's state across a
// power-down.
#include "ktest.h"
#include "gic_fixture.h"
#include <zorva/cpumask.h>
#include <zorva/cpu_pm.h>
#include <zorva/notifier.h>
#include <zorva/percpu.h>
#include <zorva/msi.h>
#include <zorva/of.h>
#include <zorva/of_address.h>
#include <asm/io.h>
#include <asm/irq.h>
#include <asm/smp.h>
#include "../../drivers/irqchip/irq-gic.h"
#include "../../drivers/irqchip/irq-gic-v2m.h"

using namespace gic_test;

namespace {

struct gicv2_instance *gic(void) { return &gicv2_data[0]; }
void *dist(unsigned long off) { return (char *)gic()->dist_base + off; }
bool dist_bit(unsigned long reg, unsigned long hwirq)
{
	return readl_relaxed(dist(reg + (hwirq / 32) * 4)) & (1U << (hwirq % 32));
}

constexpr u32 kSpi = 20;           // hardware ID 52
constexpr u32 kUnmappedSpi = 40;   // hardware ID 72
constexpr u32 kPpi = 4;            // hardware ID 20

int setup(void) { return gic()->domain ? 0 : -1; }

void sgi_to_self_once(struct ktest *t)
{
	unsigned int cpu = smp_processor_id();
	unsigned int before = arm64_ipi_count(cpu, IPI_IRQ_WORK);
	unsigned long flags;
	local_irq_save(flags);
	gicv2_sgi_send(cpumask_of(cpu), IPI_IRQ_WORK);
	local_irq_restore(flags);
	take_pending();
	KT_EXPECT_EQ(t, arm64_ipi_count(cpu, IPI_IRQ_WORK), before + 1);
	KT_EXPECT(t, !dist_bit(GIC_DIST_ACTIVE_SET, IPI_IRQ_WORK));
}

void ppi_once(struct ktest *t)
{
	unsigned int irq = map_spec(gic()->domain, 1, kPpi, IRQ_TYPE_LEVEL_HIGH);
	KT_EXPECT(t, irq != 0);
	if (!irq)
		return;
	KT_EXPECT_EQ(t, irq_get_irq_data(irq)->hwirq, 16 + kPpi);
	static struct counter *counters;
	counters = (struct counter *)__alloc_percpu(sizeof(struct counter), 8);
	struct counter *mine = per_cpu_ptr(counters, smp_processor_id());
	mine->result = IRQ_RET_HANDLED;
	KT_EXPECT_EQ(t, request_percpu_irq(irq, count_handler, "ktest-ppi", counters), 0);
	enable_percpu_irq(irq, IRQ_TYPE_NONE);
	KT_EXPECT(t, dist_bit(GIC_DIST_ENABLE_SET, 16 + kPpi));
	irq_set_irqchip_state(irq, IRQCHIP_STATE_PENDING, true);
	take_until(mine, 1);
	KT_EXPECT_EQ(t, mine->calls, 1);
	disable_percpu_irq(irq);
	KT_EXPECT(t, !dist_bit(GIC_DIST_ENABLE_SET, 16 + kPpi));
	free_percpu_irq(irq, counters);
}

void spi_once_masking_and_routing(struct ktest *t)
{
	unsigned int irq = map_spec(gic()->domain, 0, kSpi, IRQ_TYPE_EDGE_RISING);
	KT_EXPECT(t, irq != 0);
	if (!irq)
		return;
	unsigned long hw = 32 + kSpi;
	static struct counter c;
	c = {0, 0, IRQ_RET_HANDLED};
	KT_EXPECT_EQ(t, request_irq(irq, count_handler, 0, "ktest-spi", &c), 0);
	irq_set_irqchip_state(irq, IRQCHIP_STATE_PENDING, true);
	take_until(&c, 1);
	KT_EXPECT_EQ(t, c.calls, 1);
	KT_EXPECT(t, !dist_bit(GIC_DIST_ACTIVE_SET, hw));

	disable_irq(irq);
	irq_set_irqchip_state(irq, IRQCHIP_STATE_PENDING, true);
	take_pending();
	KT_EXPECT_EQ(t, c.calls, 1);
	KT_EXPECT(t, !dist_bit(GIC_DIST_ENABLE_SET, hw));
	enable_irq(irq);
	take_replay(&c, 2);
	KT_EXPECT_EQ(t, c.calls, 2);

	// Default priority; routing writes this CPU's interface bit into the
	// interrupt's target byte and leaves its neighbours' bytes alone.
	KT_EXPECT_EQ(t, readb_relaxed(dist(GIC_DIST_PRI + hw)), 0xa0);
	unsigned int cpu = smp_processor_id();
	writeb_relaxed(0, dist(GIC_DIST_TARGET + hw));
	u32 word_before = readl_relaxed(dist(GIC_DIST_TARGET + (hw & ~3UL)));
	KT_EXPECT_EQ(t, irq_set_affinity_common(irq, cpumask_of(cpu), false), 0);
	KT_EXPECT_EQ(t, readb_relaxed(dist(GIC_DIST_TARGET + hw)), gicv2_cpu_map[cpu]);
	u32 others = 0xffffffffU & ~(0xffU << ((hw % 4) * 8));
	KT_EXPECT_EQ(t, readl_relaxed(dist(GIC_DIST_TARGET + (hw & ~3UL))) & others, word_before & others);

	// CPU 8 and beyond have no interface.
	struct irq_data *d = irq_get_irq_data(irq);
	static struct cpumask cpu8;
	cpumask_clear(&cpu8);
	cpumask_set_cpu(8, &cpu8);
	KT_EXPECT_EQ(t, d->chip->set_affinity(d, &cpu8, true), -EINVAL);

	// Trigger types as on GICv3.
	KT_EXPECT_EQ(t, d->chip->set_type(d, IRQ_TYPE_EDGE_FALLING), -EINVAL);
	KT_EXPECT_EQ(t, d->chip->set_type(d, IRQ_TYPE_EDGE_RISING), 0);
	KT_EXPECT(t, readl_relaxed(dist(GIC_DIST_CONFIG + (hw / 16) * 4)) & (2U << ((hw % 16) * 2)));
	KT_EXPECT_EQ(t, d->chip->set_type(d, IRQ_TYPE_LEVEL_HIGH), 0);
	free_irq(irq, &c);
	irq_dispose_mapping(irq);
}

// An SPI with no mapping is counted as bad and completed.
void unmapped_interrupt_is_counted(struct ktest *t)
{
	unsigned long hw = 32 + kUnmappedSpi;
	unsigned long bad = bad_irq_count;
	writel_relaxed(1U << (hw % 32), dist(GIC_DIST_ENABLE_SET + (hw / 32) * 4));
	writel_relaxed(1U << (hw % 32), dist(GIC_DIST_PENDING_SET + (hw / 32) * 4));
	take_pending();
	writel_relaxed(1U << (hw % 32), dist(GIC_DIST_ENABLE_CLEAR + (hw / 32) * 4));
	KT_EXPECT_EQ(t, bad_irq_count - bad, 1);
	// Completed: not active, and the interface still lets interrupts of its
	// priority through.
	KT_EXPECT(t, !dist_bit(GIC_DIST_ACTIVE_SET, hw));
	unsigned int cpu = smp_processor_id();
	unsigned int before = arm64_ipi_count(cpu, IPI_IRQ_WORK);
	gicv2_sgi_send(cpumask_of(cpu), IPI_IRQ_WORK);
	take_pending();
	KT_EXPECT_EQ(t, arm64_ipi_count(cpu, IPI_IRQ_WORK), before + 1);
}

// (0, 5, 4) is SPI 37; (1, 13, 8) is PPI 29.
void specifiers(struct ktest *t)
{
	struct irq_domain *d = gic()->domain;
	struct {
		u32 kind, number, type;
		unsigned long hwirq;
	} table[] = {{0, 5, 4, 37}, {1, 13, 8, 29}};
	for (auto &c : table) {
		struct fw_interrupt_spec spec = {};
		spec.fwnode = d->fwnode;
		spec.param_count = 3;
		spec.param[0] = c.kind;
		spec.param[1] = c.number;
		spec.param[2] = c.type;
		unsigned long hwirq = 0;
		unsigned int type = 0;
		KT_EXPECT_EQ(t, d->ops->translate(d, &spec, &hwirq, &type), 0);
		KT_EXPECT_EQ(t, hwirq, c.hwirq);
		KT_EXPECT_EQ(t, type, c.type);
	}
}

// --- GICv2m ------------------------------------------------------------------------------

struct resource frame_resource(struct ktest *t)
{
	struct resource res = {};
	struct dt_node *np = of_find_compatible_node(nullptr, nullptr, "arm,gic-v2m-frame");
	KT_EXPECT(t, np != nullptr);
	if (np)
		KT_EXPECT_EQ(t, of_address_to_resource(np, 0, &res), 0);
	of_node_put(np);
	return res;
}

// A frame reports its SPIs; out-of-range claims are refused with their
// messages; an MSI of the frame is the SPI written to its doorbell, taken
// once by its handler.
void v2m_frame_and_msi(struct ktest *t)
{
	struct resource res = frame_resource(t);
	if (!res.start)
		return;

	// While the PCI and platform MSI layers are missing the boot-time
	// domains are torn down again: add the frame here.
	struct v2m_data *v2m = gicv2m_first_frame();
	if (!v2m) {
		KT_EXPECT_EQ(t, v2m_frame_add(nullptr, 0, 0, &res), 0);
		v2m = gicv2m_first_frame();
	}
	KT_EXPECT(t, v2m != nullptr);
	if (!v2m)
		return;
	KT_EXPECT_EQ(t, v2m->spi_start, 80u);
	KT_EXPECT_EQ(t, v2m->nr_spis, 64u);
	KT_EXPECT_EQ(t, v2m_frame_add(nullptr, 32, 1000, &res), -EINVAL);
	KT_EXPECT_EQ(t, v2m_frame_add(nullptr, 16, 4, &res), -EINVAL);

	struct irq_domain *inner = irq_domain_create_tree(v2m->fwnode, &gicv2m_domain_ops, v2m);
	KT_EXPECT(t, inner != nullptr);
	if (!inner)
		return;
	inner->parent = gic()->domain;
	int virq = irq_domain_alloc_irqs(inner, 1, NUMA_NO_NODE, nullptr);
	KT_EXPECT(t, virq > 0);
	if (virq <= 0)
		return;
	struct irq_data *d = irq_domain_get_irq_data(inner, (unsigned int)virq);
	KT_EXPECT(t, d->hwirq >= 80 && d->hwirq < 144);

	struct msi_msg msg = {};
	d->chip->compose_msi_msg(d, &msg);
	KT_EXPECT_EQ(t, ((u64)msg.address_hi << 32 | msg.address_lo), res.start + 0x40);
	KT_EXPECT_EQ(t, msg.data, d->hwirq);

	static struct counter c;
	c = {0, 0, IRQ_RET_HANDLED};
	KT_EXPECT_EQ(t, request_irq((unsigned int)virq, count_handler, 0, "ktest-v2m", &c), 0);
	writel(msg.data, (char *)v2m->base + 0x40);
	take_until(&c, 1);
	KT_EXPECT_EQ(t, c.calls, 1);
	free_irq((unsigned int)virq, &c);
	irq_domain_release_range((unsigned int)virq, 1);
	irq_domain_remove(inner);
}

// The CPU's private state comes back after a power-down: an enable bit
// lost meanwhile is restored at exit.
void pm_restores_private_state(struct ktest *t)
{
	unsigned int hw = 16 + kPpi;
	unsigned long flags;
	local_irq_save(flags);
	writel_relaxed(1U << hw, dist(GIC_DIST_ENABLE_SET));
	KT_EXPECT_EQ(t, gicv2_cpu_pm_notify(nullptr, CPU_PM_ENTER, nullptr), NOTIFY_OK);
	writel_relaxed(1U << hw, dist(GIC_DIST_ENABLE_CLEAR));
	KT_EXPECT_EQ(t, gicv2_cpu_pm_notify(nullptr, CPU_PM_EXIT, nullptr), NOTIFY_OK);
	KT_EXPECT(t, dist_bit(GIC_DIST_ENABLE_SET, hw));
	writel_relaxed(1U << hw, dist(GIC_DIST_ENABLE_CLEAR));
	local_irq_restore(flags);

	unsigned int cpu = smp_processor_id();
	unsigned int before = arm64_ipi_count(cpu, IPI_IRQ_WORK);
	gicv2_sgi_send(cpumask_of(cpu), IPI_IRQ_WORK);
	take_pending();
	KT_EXPECT_EQ(t, arm64_ipi_count(cpu, IPI_IRQ_WORK), before + 1);
}

} // namespace

static const struct ktest_case gicv2_cases[] = {
	KTEST_CASE(sgi_to_self_once),
	KTEST_CASE(ppi_once),
	KTEST_CASE(spi_once_masking_and_routing),
	KTEST_CASE(unmapped_interrupt_is_counted),
	KTEST_CASE(specifiers),
	KTEST_CASE(v2m_frame_and_msi),
	KTEST_CASE(pm_restores_private_state),
};
static const struct ktest_suite gicv2_suite __used __section(".ktest.suites") __aligned(8) = {
	"gicv2", gicv2_cases, ARRAY_SIZE(gicv2_cases), setup, KTEST_RETURNS};
