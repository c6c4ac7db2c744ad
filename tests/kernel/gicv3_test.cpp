// The GICv3 with its ITS, on QEMU's virt machine with gic-version=3 and the
// ITS: an SGI to self, a PPI, an SPI and an LPI each reach their handler
// exactly once; masking, priorities, routing and trigger settings show in
// the distributor's and redistributor's registers; an interrupt without a
// mapping is completed and counted as bad; the specifier translation and
// the mapping limits; per-CPU partitions of a PPI; the power-management
// round trip of the CPU interface.
#include "ktest.h"
#include "log_capture.h"
#include "gic_fixture.h"
#include "of_fixture.h"
#include <zorva/device.h>
#include <zorva/cpumask.h>
#include <zorva/cpu_pm.h>
#include <zorva/notifier.h>
#include <zorva/percpu.h>
#include <zorva/msi.h>
#include <zorva/memory_model.h>
#include <zorva/mm_types.h>
#include <asm/io.h>
#include <asm/irq.h>
#include <asm/smp.h>
#include "../../drivers/irqchip/irq-gic-v3.h"
#include "../../drivers/irqchip/irq-gic-v3-icc.h"
#include "../../drivers/irqchip/irq-gic-v3-its.h"
#include "../../drivers/irqchip/irq-partition-percpu.h"

using namespace gic_test;

extern "C" const char ktest_dtb_pmsi[], ktest_dtb_ppi_parts[];

namespace {

void *dist(unsigned long off) { return (char *)gicv3_data.dist_base + off; }
void *sgi_frame(unsigned long off)
{
	return (char *)gicv3_rdist_of(smp_processor_id())->rd_base + GICR_SGI_OFFSET + off;
}
bool reg_bit(void *base_word, unsigned long hwirq) { return readl_relaxed(base_word) & (1U << (hwirq % 32)); }
bool dist_bit(unsigned long reg, unsigned long hwirq) { return reg_bit(dist(reg + (hwirq / 32) * 4), hwirq); }

// An SPI with no device behind it, and one that stays unmapped.
constexpr u32 kSpi = 100;          // hardware ID 132
constexpr u32 kUnmappedSpi = 200;  // hardware ID 232
// A PPI with no device: hardware ID 20.
constexpr u32 kPpi = 4;

int setup(void)
{
	// The suite needs the GICv3 driver with its ITS.
	return gicv3_data.domain && its_first_unit() ? 0 : -1;
}

// An SGI sent to the running CPU is taken once, through the message
// dispatcher.
void sgi_to_self_once(struct ktest *t)
{
	unsigned int cpu = smp_processor_id();
	unsigned int before = arm64_ipi_count(cpu, IPI_IRQ_WORK);
	unsigned long flags;
	local_irq_save(flags);
	gicv3_sgi_send(cpumask_of(cpu), IPI_IRQ_WORK);
	KT_EXPECT_EQ(t, arm64_ipi_count(cpu, IPI_IRQ_WORK), before);
	local_irq_restore(flags);
	take_pending();
	KT_EXPECT_EQ(t, arm64_ipi_count(cpu, IPI_IRQ_WORK), before + 1);
	// Completed: neither pending nor active at the redistributor.
	KT_EXPECT(t, !reg_bit(sgi_frame(GICD_ISPENDR), IPI_IRQ_WORK));
	KT_EXPECT(t, !reg_bit(sgi_frame(GICD_ISACTIVER), IPI_IRQ_WORK));
}

// A PPI made pending is taken once by its per-CPU handler, and not while
// it is disabled on this CPU.
void ppi_once_and_masking(struct ktest *t)
{
	unsigned int irq = map_spec(gicv3_data.domain, 1, kPpi, IRQ_TYPE_LEVEL_HIGH);
	KT_EXPECT(t, irq != 0);
	if (!irq)
		return;
	KT_EXPECT_EQ(t, irq_get_irq_data(irq)->hwirq, 16 + kPpi);

	static struct counter *counters;
	counters = (struct counter *)__alloc_percpu(sizeof(struct counter), 8);
	struct counter *mine = per_cpu_ptr(counters, smp_processor_id());
	mine->result = IRQ_RET_HANDLED;
	KT_EXPECT_EQ(t, request_percpu_irq(irq, count_handler, "ktest-ppi", counters), 0);

	// Not enabled yet: a pending PPI waits.
	irq_set_irqchip_state(irq, IRQCHIP_STATE_PENDING, true);
	take_pending();
	KT_EXPECT_EQ(t, mine->calls, 0);
	bool masked = false;
	KT_EXPECT_EQ(t, irq_get_irqchip_state(irq, IRQCHIP_STATE_MASKED, &masked), 0);
	KT_EXPECT(t, masked);

	enable_percpu_irq(irq, IRQ_TYPE_NONE);
	KT_EXPECT(t, reg_bit(sgi_frame(GICD_ISENABLER), 16 + kPpi));
	take_until(mine, 1);
	KT_EXPECT_EQ(t, mine->calls, 1);
	KT_EXPECT_EQ(t, mine->last_irq, (int)irq);

	disable_percpu_irq(irq);
	KT_EXPECT(t, !reg_bit(sgi_frame(GICD_ISENABLER), 16 + kPpi));
	free_percpu_irq(irq, counters);
}

// An SPI made pending is taken once; an edge arriving while it is disabled
// is replayed when it is enabled again.
void spi_once_and_masking(struct ktest *t)
{
	unsigned int irq = map_spec(gicv3_data.domain, 0, kSpi, IRQ_TYPE_EDGE_RISING);
	KT_EXPECT(t, irq != 0);
	if (!irq)
		return;
	unsigned long hw = 32 + kSpi;
	static struct counter c;
	c = {0, 0, IRQ_RET_HANDLED};
	KT_EXPECT_EQ(t, request_irq(irq, count_handler, 0, "ktest-spi", &c), 0);
	KT_EXPECT(t, dist_bit(GICD_ISENABLER, hw));

	irq_set_irqchip_state(irq, IRQCHIP_STATE_PENDING, true);
	take_until(&c, 1);
	KT_EXPECT_EQ(t, c.calls, 1);
	KT_EXPECT(t, !dist_bit(GICD_ISPENDR, hw));
	KT_EXPECT(t, !dist_bit(GICD_ISACTIVER, hw));

	disable_irq(irq);
	irq_set_irqchip_state(irq, IRQCHIP_STATE_PENDING, true);
	take_pending();
	// A lazily disabled line is masked when it fires, and kept pending.
	KT_EXPECT_EQ(t, c.calls, 1);
	KT_EXPECT(t, !dist_bit(GICD_ISENABLER, hw));
	enable_irq(irq);
	take_replay(&c, 2);
	KT_EXPECT_EQ(t, c.calls, 2);
	free_irq(irq, &c);
	irq_dispose_mapping(irq);
}

// Default priorities, the CPU interface's mask, routing to a CPU through
// GICD_IROUTER, and affinity requests that name no online CPU.
void priorities_and_affinity(struct ktest *t)
{
	unsigned int irq = map_spec(gicv3_data.domain, 0, kSpi, IRQ_TYPE_LEVEL_HIGH);
	unsigned long hw = 32 + kSpi;
	KT_EXPECT_EQ(t, readb_relaxed(dist(GICD_IPRIORITYR + hw)), 0xa0);
	KT_EXPECT_EQ(t, readb_relaxed(sgi_frame(GICD_IPRIORITYR + 16 + kPpi)), 0xa0);
	KT_EXPECT_EQ(t, read_sysreg(icc_pmr_el1), 0xf0);

	unsigned int cpu = smp_processor_id();
	KT_EXPECT_EQ(t, irq_set_affinity_common(irq, cpumask_of(cpu), false), 0);
	KT_EXPECT_EQ(t, readq_relaxed(dist(GICD_IROUTER + hw * 8)), cpu_hwid_map[cpu] & MPIDR_HWID_MASK);
	KT_EXPECT(t, cpumask_test_cpu(cpu, irq_data_get_effective_affinity_mask(irq_get_irq_data(irq))));

	// A mask of no online CPU: refused by the chip, the route unchanged.
	struct irq_data *d = irq_get_irq_data(irq);
	static struct cpumask none;
	cpumask_clear(&none);
	KT_EXPECT_EQ(t, d->chip->set_affinity(d, &none, false), -EINVAL);
	KT_EXPECT_EQ(t, readq_relaxed(dist(GICD_IROUTER + hw * 8)), cpu_hwid_map[cpu] & MPIDR_HWID_MASK);
	// SGIs and PPIs are not routed.
	unsigned int ppi = map_spec(gicv3_data.domain, 1, kPpi, IRQ_TYPE_LEVEL_HIGH);
	struct irq_data *pd = irq_get_irq_data(ppi);
	KT_EXPECT_EQ(t, pd->chip->set_affinity(pd, cpumask_of(cpu), false), -EINVAL);
	irq_dispose_mapping(irq);
}

// Trigger types: SPIs take level-high and edge-rising only; a PPI's edge
// bit is written; LPIs are edges with no register.
void trigger_types(struct ktest *t)
{
	unsigned int irq = map_spec(gicv3_data.domain, 0, kSpi, IRQ_TYPE_LEVEL_HIGH);
	struct irq_data *d = irq_get_irq_data(irq);
	unsigned long hw = 32 + kSpi;
	void *cfg = dist(GICD_ICFGR + (hw / 16) * 4);
	u32 edge_bit = 2U << ((hw % 16) * 2);

	KT_EXPECT_EQ(t, d->chip->set_type(d, IRQ_TYPE_EDGE_FALLING), -EINVAL);
	KT_EXPECT_EQ(t, d->chip->set_type(d, IRQ_TYPE_LEVEL_LOW), -EINVAL);
	KT_EXPECT_EQ(t, d->chip->set_type(d, IRQ_TYPE_EDGE_RISING), 0);
	KT_EXPECT(t, readl_relaxed(cfg) & edge_bit);
	KT_EXPECT_EQ(t, d->chip->set_type(d, IRQ_TYPE_LEVEL_HIGH), 0);
	KT_EXPECT(t, !(readl_relaxed(cfg) & edge_bit));

	unsigned int ppi = map_spec(gicv3_data.domain, 1, kPpi, IRQ_TYPE_LEVEL_HIGH);
	struct irq_data *pd = irq_get_irq_data(ppi);
	KT_EXPECT_EQ(t, pd->chip->set_type(pd, IRQ_TYPE_LEVEL_LOW), 0);
	irq_dispose_mapping(irq);
}

// An SPI with no mapping is completed (not left active) and counted as a
// bad interrupt, with the warning printed once.
void unmapped_interrupt_is_completed(struct ktest *t)
{
	unsigned long hw = 32 + kUnmappedSpi;
	unsigned long bad = bad_irq_count;
	ktest_log::start();
	for (int round = 0; round < 2; round++) {
		writel_relaxed(1U << (hw % 32), dist(GICD_ISENABLER + (hw / 32) * 4));
		gic_do_wait_for_rwp(gicv3_data.dist_base);
		writel_relaxed(1U << (hw % 32), dist(GICD_ISPENDR + (hw / 32) * 4));
		take_pending();
	}
	ktest_log::stop();
	writel_relaxed(1U << (hw % 32), dist(GICD_ICENABLER + (hw / 32) * 4));
	KT_EXPECT_EQ(t, bad_irq_count - bad, 2);
	KT_EXPECT(t, !dist_bit(GICD_ISACTIVER, hw));
	KT_EXPECT(t, !dist_bit(GICD_ISPENDR, hw));
	// Once per boot: another suite may already have had it.
	KT_EXPECT(t, ktest_log::count("Unexpected interrupt received!") <= 1);
}

// A handler that does not claim its interrupt is counted unhandled by the
// spurious detector.
void unclaimed_interrupt_is_counted(struct ktest *t)
{
	unsigned int irq = map_spec(gicv3_data.domain, 0, kSpi, IRQ_TYPE_LEVEL_HIGH);
	static struct counter c;
	c = {0, 0, IRQ_RET_NONE};
	KT_EXPECT_EQ(t, request_irq(irq, count_handler, 0, "ktest-none", &c), 0);
	u32 unhandled = irq_to_desc(irq)->irqs_unhandled;
	irq_set_irqchip_state(irq, IRQCHIP_STATE_PENDING, true);
	take_until(&c, 1);
	KT_EXPECT_EQ(t, c.calls, 1);
	KT_EXPECT_EQ(t, irq_to_desc(irq)->irqs_unhandled, unhandled + 1);
	free_irq(irq, &c);
	irq_dispose_mapping(irq);
}

// Device-tree specifiers: SPI and PPI numbering, the trigger cell, and the
// hardware IDs that cannot be mapped.
void specifiers_and_limits(struct ktest *t)
{
	struct irq_domain *d = gicv3_data.domain;
	struct {
		u32 kind, number, type;
		int ret;
		unsigned long hwirq;
		unsigned int out_type;
	} table[] = {
		{1, 3, 4, 0, 19, IRQ_TYPE_LEVEL_HIGH},
		{0, 0, 1, 0, 32, IRQ_TYPE_EDGE_RISING},
		{0xa110c8ed, 8200, 1, 0, 8200, IRQ_TYPE_EDGE_RISING},
		{2, 0, 4, -EINVAL, 0, 0},
	};
	for (auto &c : table) {
		struct fw_interrupt_spec spec = {};
		spec.fwnode = d->fwnode;
		spec.param_count = 3;
		spec.param[0] = c.kind;
		spec.param[1] = c.number;
		spec.param[2] = c.type;
		unsigned long hwirq = 0;
		unsigned int type = 0;
		KT_EXPECT_EQ(t, d->ops->translate(d, &spec, &hwirq, &type), c.ret);
		if (!c.ret) {
			KT_EXPECT_EQ(t, hwirq, c.hwirq);
			KT_EXPECT_EQ(t, type, c.out_type);
		}
	}
	struct fw_interrupt_spec short_spec = {};
	short_spec.fwnode = d->fwnode;
	short_spec.param_count = 2;
	unsigned long hwirq;
	unsigned int type;
	KT_EXPECT_EQ(t, d->ops->translate(d, &short_spec, &hwirq, &type), -EINVAL);

	// SGIs, IDs past the distributor's lines and the special range below
	// the LPIs are refused.
	u32 count = gicv3_data.irq_nr;
	KT_EXPECT_EQ(t, map_spec(d, 0, count - 32, IRQ_TYPE_LEVEL_HIGH), 0u);
	KT_EXPECT_EQ(t, map_spec(d, 0, 1020 - 32, IRQ_TYPE_LEVEL_HIGH), 0u);
	KT_EXPECT_EQ(t, map_spec(d, 0xa110c8ed, 8191, IRQ_TYPE_EDGE_RISING), 0u);
	KT_EXPECT_EQ(t, map_spec(d, 0xa110c8ed, 15, IRQ_TYPE_EDGE_RISING), 0u);
	unsigned int last = map_spec(d, 0, count - 33, IRQ_TYPE_LEVEL_HIGH);
	KT_EXPECT(t, last != 0);
	irq_dispose_mapping(last);
}

// --- The ITS ---------------------------------------------------------------------------

// An ITS device for DeviceID 0 (what QEMU's ITS sees for CPU writes to the
// translation register), with `nvec` interrupts allocated in the ITS domain.
struct its_fixture {
	struct irq_domain *domain = nullptr;
	struct its_msi_device *dev = nullptr;
	int virq = -1;

	explicit its_fixture(struct ktest *t, int nvec)
	{
		struct its_unit *its = its_first_unit();
		struct fw_interrupt_spec spec = {};
		spec.fwnode = gicv3_data.fwnode;
		// The ITS domain: the one over the root domain with the ITS's node.
		for (struct dt_node *np = of_find_compatible_node(nullptr, nullptr, "arm,gic-v3-its"); np;
		     np = of_find_compatible_node(np, nullptr, "arm,gic-v3-its")) {
			spec.fwnode = of_fwnode_handle(np);
			domain = irq_find_matching_fwspec(&spec, DOMAIN_BUS_NEXUS);
			if (domain)
				break;
		}
		KT_EXPECT(t, domain != nullptr);
		if (!domain)
			return;
		KT_EXPECT(t, msi_domain_info_get(domain)->data == its);
		struct msi_alloc_arg arg = {};
		arg.scratchpad[0] = 0;
		KT_EXPECT_EQ(t, its_msi_prepare(domain, nullptr, nvec, &arg), 0);
		dev = (struct its_msi_device *)arg.scratchpad[0];
		virq = irq_domain_alloc_irqs(domain, (unsigned int)nvec, NUMA_NO_NODE, &arg);
		KT_EXPECT(t, virq > 0);
	}
	~its_fixture()
	{
		if (virq > 0)
			irq_domain_release_range((unsigned int)virq, 1);
	}
	void raise(u32 event) { writel(event, (char *)dev->its->base + GITS_TRANSLATER); }
};

// A write of an event to the ITS's translation register raises its LPI,
// taken once; masked, the LPI waits and is taken when unmasked.
void lpi_through_translater(struct ktest *t)
{
	its_fixture f(t, 1);
	if (f.virq <= 0)
		return;
	struct irq_data *d = irq_domain_get_irq_data(f.domain, (unsigned int)f.virq);
	KT_EXPECT(t, d->hwirq >= GIC_LPI_BASE);
	KT_EXPECT_EQ(t, its_event_of(d), 0u);

	static struct counter c;
	c = {0, 0, IRQ_RET_HANDLED};
	KT_EXPECT_EQ(t, request_irq((unsigned int)f.virq, count_handler, 0, "ktest-lpi", &c), 0);
	u8 *cfg = (u8 *)page_address(its_rdists->prop_page) + d->hwirq - GIC_LPI_BASE;
	KT_EXPECT_EQ(t, *cfg, LPI_PROP_DEFAULT | LPI_PROP_ENABLED);

	f.raise(0);
	take_until(&c, 1);
	KT_EXPECT_EQ(t, c.calls, 1);
	KT_EXPECT_EQ(t, c.last_irq, f.virq);

	disable_irq((unsigned int)f.virq);
	// Lazy disable: the first arrival masks the LPI's configuration byte.
	f.raise(0);
	take_pending();
	KT_EXPECT_EQ(t, c.calls, 1);
	KT_EXPECT_EQ(t, *cfg & LPI_PROP_ENABLED, 0);
	enable_irq((unsigned int)f.virq);
	take_replay(&c, 2);
	KT_EXPECT_EQ(t, c.calls, 2);

	// The pending state through the INT command.
	KT_EXPECT_EQ(t, irq_set_irqchip_state((unsigned int)f.virq, IRQCHIP_STATE_PENDING, true), 0);
	take_until(&c, 3);
	KT_EXPECT_EQ(t, c.calls, 3);
	free_irq((unsigned int)f.virq, &c);
}

// The message of an event: the translation register's address and the
// event number; affinity to the CPU an event already targets sends no
// MOVI and is done.
void lpi_message_and_affinity(struct ktest *t)
{
	its_fixture f(t, 1);
	if (f.virq <= 0)
		return;
	struct irq_data *d = irq_domain_get_irq_data(f.domain, (unsigned int)f.virq);
	struct msi_msg msg = {};
	d->chip->compose_msi_msg(d, &msg);
	u64 addr = (u64)msg.address_hi << 32 | msg.address_lo;
	KT_EXPECT_EQ(t, addr, f.dev->its->phys_base + GITS_TRANSLATER);
	KT_EXPECT_EQ(t, msg.data, 0u);

	static struct counter c;
	c = {0, 0, IRQ_RET_HANDLED};
	KT_EXPECT_EQ(t, request_irq((unsigned int)f.virq, count_handler, 0, "ktest-lpi", &c), 0);
	unsigned int cpu = smp_processor_id();
	struct its_command *write_before = f.dev->its->cmd_write;
	KT_EXPECT_EQ(t, d->chip->set_affinity(d, cpumask_of(cpu), false), IRQ_SET_MASK_OK_DONE);
	KT_EXPECT(t, f.dev->its->cmd_write == write_before);
	static struct cpumask none;
	cpumask_clear(&none);
	KT_EXPECT_EQ(t, d->chip->set_affinity(d, &none, false), -EINVAL);
	free_irq((unsigned int)f.virq, &c);
}

// A device's events share one record per DeviceID; freeing the last event
// unmaps the device and gives its LPIs back.
void its_device_lifecycle(struct ktest *t)
{
	u32 first_lpi;
	{
		its_fixture f(t, 4);
		if (f.virq <= 0)
			return;
		KT_EXPECT_EQ(t, f.dev->nr_ites, 4u);
		KT_EXPECT_EQ(t, f.dev->event_map.nr_lpis, 4);
		first_lpi = (u32)f.dev->event_map.lpi_base;
		struct msi_alloc_arg arg = {};
		KT_EXPECT_EQ(t, its_msi_prepare(f.domain, nullptr, 4, &arg), 0);
		KT_EXPECT(t, (struct its_msi_device *)arg.scratchpad[0] == f.dev);
		irq_domain_release_range((unsigned int)f.virq + 1, 3);
		// One event is still in use: the record stays.
		KT_EXPECT(t, !list_empty(&f.dev->its->its_device_list));
	}
	KT_EXPECT(t, list_empty(&its_first_unit()->its_device_list));
	// The block is free again: the next device gets the same LPIs.
	its_fixture g(t, 4);
	if (g.virq > 0) {
		KT_EXPECT_EQ(t, (u32)g.dev->event_map.lpi_base, first_lpi);
		irq_domain_release_range((unsigned int)g.virq + 1, 3);
	}
}

// A platform device's DeviceID is the argument of its "msi-parent" entry
// for the ITS; an entry with two arguments is refused; a list without the
// ITS gives the reader's error.
void platform_msi_device_ids(struct ktest *t)
{
	its_fixture base(t, 1);
	if (!base.domain)
		return;
	LiveTreeFixture tree(ktest_dtb_pmsi);
	struct irq_domain pmsi = {};
	pmsi.parent = base.domain;
	struct device dev = {};

	pmsi.fwnode = of_fwnode_handle(dt("/its@0"));
	dev.of_node = dt("/dev-ok");
	struct msi_alloc_arg arg = {};
	KT_EXPECT_EQ(t, its_pmsi_prepare(&pmsi, &dev, 3, &arg), 0);
	struct its_msi_device *itsdev = (struct its_msi_device *)arg.scratchpad[0];
	KT_EXPECT_EQ(t, itsdev->device_id, 0x42u);
	// Room for 32 vectors at least.
	KT_EXPECT_EQ(t, itsdev->nr_ites, 32u);
	int virq = irq_domain_alloc_irqs(base.domain, 1, NUMA_NO_NODE, &arg);
	KT_EXPECT(t, virq > 0);
	if (virq > 0)
		irq_domain_release_range((unsigned int)virq, 1);

	pmsi.fwnode = of_fwnode_handle(dt("/wide-msi@2"));
	dev.of_node = dt("/dev-wide");
	KT_EXPECT_EQ(t, its_pmsi_prepare(&pmsi, &dev, 1, &arg), -EINVAL);
	pmsi.fwnode = of_fwnode_handle(dt("/its@0"));
	dev.of_node = dt("/dev-elsewhere");
	KT_EXPECT_EQ(t, its_pmsi_prepare(&pmsi, &dev, 1, &arg), -ENOENT);
}

// --- Partitions -------------------------------------------------------------------------

struct ppi_partition_affinity test_parts[2];
int partition_translate(struct irq_domain *d, struct fw_interrupt_spec *fwspec, unsigned long *hwirq,
                        unsigned int *type)
{
	*hwirq = fwspec->param[0];
	*type = IRQ_TYPE_NONE;
	return 0;
}
int partition_select(struct irq_domain *d, struct fw_interrupt_spec *fwspec, enum irq_domain_bus_token)
{
	return 0;
}

// A PPI split into {this CPU} and {every other CPU}: taken here, it goes to
// the first partition's interrupt only; masking that interrupt masks the
// PPI here; with only the other partition allocated it is a bad interrupt.
void ppi_partitions(struct ktest *t)
{
	unsigned int cpu = smp_processor_id();
	cpumask_clear(&test_parts[0].mask);
	cpumask_set_cpu(cpu, &test_parts[0].mask);
	cpumask_clear(&test_parts[1].mask);
	cpumask_set_cpu(cpu + 1, &test_parts[1].mask);
	unsigned int ppi = map_spec(gicv3_data.domain, 1, kPpi + 1, IRQ_TYPE_LEVEL_HIGH);
	static struct irq_domain_operations ops;
	ops.select = partition_select;
	ops.translate = partition_translate;
	struct ppi_partition_desc *desc =
	    ppi_partition_desc_create(gicv3_data.fwnode, test_parts, 2, (int)ppi, &ops);
	KT_EXPECT(t, desc != nullptr);
	if (!desc)
		return;

	struct fw_interrupt_spec other = {};
	other.param_count = 1;
	other.param[0] = 1;
	int other_irq = irq_domain_alloc_irqs(desc->domain, 1, NUMA_NO_NODE, &other);
	KT_EXPECT(t, other_irq > 0);

	// Only the other CPUs' partition: a bad interrupt here. (Chaining the
	// demultiplexer started the PPI.)
	KT_EXPECT(t, reg_bit(sgi_frame(GICD_ISENABLER), 16 + kPpi + 1));
	unsigned long bad = bad_irq_count;
	irq_set_irqchip_state(ppi, IRQCHIP_STATE_PENDING, true);
	take_pending();
	KT_EXPECT_EQ(t, bad_irq_count - bad, 1);

	struct fw_interrupt_spec mine_spec = {};
	mine_spec.param_count = 1;
	mine_spec.param[0] = 0;
	int mine_irq = irq_domain_alloc_irqs(desc->domain, 1, NUMA_NO_NODE, &mine_spec);
	KT_EXPECT(t, mine_irq > 0);
	static struct counter *counters;
	counters = (struct counter *)__alloc_percpu(sizeof(struct counter), 8);
	struct counter *mine = per_cpu_ptr(counters, cpu);
	mine->result = IRQ_RET_HANDLED;
	KT_EXPECT_EQ(t, request_percpu_irq((unsigned int)mine_irq, count_handler, "ktest-part", counters), 0);
	enable_percpu_irq((unsigned int)mine_irq, IRQ_TYPE_NONE);
	irq_set_irqchip_state(ppi, IRQCHIP_STATE_PENDING, true);
	take_until(mine, 1);
	KT_EXPECT_EQ(t, mine->calls, 1);
	KT_EXPECT_EQ(t, mine->last_irq, mine_irq);

	disable_percpu_irq((unsigned int)mine_irq);
	KT_EXPECT(t, !reg_bit(sgi_frame(GICD_ISENABLER), 16 + kPpi + 1));
	// Masking the other CPUs' partition leaves the PPI alone here.
	writel_relaxed(1U << (16 + kPpi + 1), sgi_frame(GICD_ISENABLER));
	struct irq_data *od = irq_get_irq_data((unsigned int)other_irq);
	od->chip->mask(od);
	KT_EXPECT(t, reg_bit(sgi_frame(GICD_ISENABLER), 16 + kPpi + 1));
	writel_relaxed(1U << (16 + kPpi + 1), sgi_frame(GICD_ICENABLER));
	free_percpu_irq((unsigned int)mine_irq, counters);
}

// Partitions declared under "ppi-partitions": the CPUs each names (CPU
// nodes that are no possible CPU, or whose "reg" is no MPIDR, are left out
// with a warning), and a four-cell specifier naming a partition maps in
// that PPI's partition domain.
void partitions_from_the_device_tree(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_ppi_parts);
	ktest_log::start();
	gicv3_ppi_partitions_populate(dt("/intc@8000000"));
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("GICv3: GIC: PPI partition cluster0[0] { /cpus/cpu@0[0] }\n"));
	// The second names no CPU: the warnings come between its braces.
	KT_EXPECT(t, ktest_log::contains("GICv3: GIC: PPI partition cluster1[1] { "));
	KT_EXPECT(t, !ktest_log::contains("/cpus/cpu@900["));
	KT_EXPECT(t, !ktest_log::contains("/cpus/cpu@1000000["));

	struct ppi_partition_desc *desc = gicv3_data.ppi_descs[7];
	KT_EXPECT(t, desc != nullptr);
	if (desc) {
		KT_EXPECT_EQ(t, desc->nr_parts, 2);
		KT_EXPECT(t, cpumask_test_cpu(0, &desc->parts[0].mask));
		KT_EXPECT(t, cpumask_empty(&desc->parts[1].mask));

		u32 part1 = 0;
		KT_EXPECT_EQ(t, of_property_read_u32(dt("/dev"), "part1-phandle", &part1), 0);
		struct fw_interrupt_spec spec = {};
		spec.fwnode = gicv3_data.fwnode;
		spec.param_count = 4;
		spec.param[0] = 1;
		spec.param[1] = 7;
		spec.param[2] = IRQ_TYPE_LEVEL_HIGH;
		spec.param[3] = part1;
		unsigned int irq = irq_create_fwspec_mapping(&spec);
		KT_EXPECT(t, irq != 0);
		struct irq_data *d = irq ? irq_domain_get_irq_data(desc->domain, irq) : nullptr;
		KT_EXPECT(t, d != nullptr);
		if (d)
			KT_EXPECT_EQ(t, d->hwirq, 1);
		// A PPI number past the sixteen has no partitions.
		spec.param[1] = 16;
		KT_EXPECT_EQ(t, irq_create_fwspec_mapping(&spec), 0u);
	}
	// The machine's own tree declares no partitions.
	for (auto &p : gicv3_data.ppi_descs)
		p = nullptr;
}

// The CPU interface survives a power-management round trip: after the
// enter and exit notifications an SGI still arrives once.
void pm_round_trip(struct ktest *t)
{
	unsigned int cpu = smp_processor_id();
	unsigned long flags;
	local_irq_save(flags);
	KT_EXPECT_EQ(t, gicv3_cpu_pm_notify(nullptr, CPU_PM_ENTER, nullptr), NOTIFY_OK);
	KT_EXPECT_EQ(t, gicv3_cpu_pm_notify(nullptr, CPU_PM_EXIT, nullptr), NOTIFY_OK);
	local_irq_restore(flags);
	unsigned int before = arm64_ipi_count(cpu, IPI_IRQ_WORK);
	gicv3_sgi_send(cpumask_of(cpu), IPI_IRQ_WORK);
	take_pending();
	KT_EXPECT_EQ(t, arm64_ipi_count(cpu, IPI_IRQ_WORK), before + 1);
	KT_EXPECT_EQ(t, read_sysreg(icc_pmr_el1), 0xf0);
	KT_EXPECT_EQ(t, read_sysreg(icc_igrpen1_el1) & 1, 1);
}

} // namespace

static const struct ktest_case gicv3_cases[] = {
	KTEST_CASE(sgi_to_self_once),
	KTEST_CASE(ppi_once_and_masking),
	KTEST_CASE(spi_once_and_masking),
	KTEST_CASE(priorities_and_affinity),
	KTEST_CASE(trigger_types),
	KTEST_CASE(unmapped_interrupt_is_completed),
	KTEST_CASE(unclaimed_interrupt_is_counted),
	KTEST_CASE(specifiers_and_limits),
	KTEST_CASE(lpi_through_translater),
	KTEST_CASE(lpi_message_and_affinity),
	KTEST_CASE(its_device_lifecycle),
	KTEST_CASE(platform_msi_device_ids),
	KTEST_CASE(ppi_partitions),
	KTEST_CASE(partitions_from_the_device_tree),
	KTEST_CASE(pm_round_trip),
};
static const struct ktest_suite gicv3_suite __used __section(".ktest.suites") __aligned(8) = {
	"gicv3", gicv3_cases, ARRAY_SIZE(gicv3_cases), setup, KTEST_RETURNS};
