// GICv3 redistributors: the walk over every redistributor frame the
// firmware describes, finding the running CPU's own frame, waking it and
// putting it to sleep, and the register-write-pending waits of the
// distributor and the redistributors. The waits are bounded busy polls in
// 1 us steps, because their callers are atomic; a timeout is reported and
// the caller goes on.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/delay.h>
#include <zorva/ratelimit.h>
#include <zorva/bug.h>
#include <asm/io.h>
#include "irq-gic-v3.h"

namespace {

void *reg(void *base, unsigned long offset) { return (char *)base + offset; }

int find_cpu_rdist(struct gicv3_rdist_region *region, void *frame, u64 typer, void *data)
{
	unsigned int cpu = *(unsigned int *)data;
	u64 mpidr = cpu_hwid_map[cpu] & MPIDR_HWID_MASK;
	if (GICR_TYPER_AFFINITY(typer) != gic_mpidr_to_affinity32(mpidr))
		return 1;

	struct gicv3_cpu_rdist *rdist = gicv3_rdist_of(cpu);
	rdist->rd_base = frame;
	rdist->phys_base = region->phys_base + ((char *)frame - (char *)region->redist_base);
	pr_info("GICv3: CPU%d: found redistributor %lx region %d:%pa\n", cpu, (unsigned long)mpidr,
	        (int)(region - gicv3_data.redist_regions), &rdist->phys_base);
	return 0;
}

} // namespace

extern "C" {

int gic_iterate_rdists(int (*fn)(struct gicv3_rdist_region *region, void *frame, u64 typer, void *data),
                       void *data)
{
	for (u32 i = 0; i < gicv3_data.nr_redist_regions; i++) {
		struct gicv3_rdist_region *region = &gicv3_data.redist_regions[i];
		char *frame = (char *)region->redist_base;
		u32 arch = GIC_PIDR2_ARCH(readl_relaxed(reg(frame, GICR_PIDR2)));
		if (arch != 3 && arch != 4) {
			pr_warn("GICv3: No redistributor present @%p\n", frame);
			return -ENODEV;
		}

		u64 typer;
		do {
			typer = readq_relaxed(reg(frame, GICR_TYPER));
			if (!fn(region, frame, typer, data))
				return 0;
			if (region->single_redist)
				break;
			if (gicv3_data.redist_stride)
				frame += gicv3_data.redist_stride;
			else
				frame += (typer & GICR_TYPER_VLPIS) ? GICR_FRAMES_V4 : GICR_FRAMES_V3;
		} while (!(typer & GICR_TYPER_LAST));
	}
	return -ENODEV;
}

int gic_populate_rdist(void)
{
	unsigned int cpu = smp_processor_id();
	if (!gic_iterate_rdists(find_cpu_rdist, &cpu))
		return 0;
	WARN(true, "CPU%d: mpidr %lx has no re-distributor!\n", cpu,
	     (unsigned long)(cpu_hwid_map[cpu] & MPIDR_HWID_MASK));
	return -ENODEV;
}

void gic_do_wait_for_rwp(void *base)
{
	for (long count = 1000000; readl_relaxed(reg(base, GICD_CTLR)) & GICD_CTLR_RWP; ) {
		if (!--count) {
			pr_err_ratelimited("GICv3: RWP timeout, gone fishing\n");
			return;
		}
		cpu_relax();
		udelay(1);
	}
}

void gic_enable_redist(bool enable)
{
	void *waker = reg(gicv3_rdist_of(smp_processor_id())->rd_base, GICR_WAKER);
	u32 val = readl_relaxed(waker);
	if (enable)
		val &= ~GICR_WAKER_PROCESSOR_SLEEP;
	else
		val |= GICR_WAKER_PROCESSOR_SLEEP;
	writel_relaxed(val, waker);

	// A redistributor without power management keeps ProcessorSleep at 0.
	if (!enable && !(readl_relaxed(waker) & GICR_WAKER_PROCESSOR_SLEEP))
		return;

	for (long count = 1000000; --count; ) {
		bool asleep = readl_relaxed(waker) & GICR_WAKER_CHILDREN_ASLEEP;
		if (asleep != enable)
			return;
		cpu_relax();
		udelay(1);
	}
	pr_err_ratelimited("GICv3: redistributor failed to %s...\n", enable ? "wakeup" : "sleep");
}

}
