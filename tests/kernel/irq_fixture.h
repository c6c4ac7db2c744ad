// A software interrupt controller for the interrupt-core suites: a chip that
// counts every operation it is asked for (and answers as the test sets it
// up), a linear domain of 64 hardware numbers whose mappings get that chip
// and the fast-EOI flow, and a way to raise an interrupt as the root handler
// of a real controller would (interrupts off, through the domain entry).
#pragma once

#include "ktest.h"
#include <zorva/irqflags.h>
#include <zorva/irq.h>
#include <zorva/irqdesc.h>
#include <zorva/irqdomain.h>
#include <zorva/interrupt.h>
#include <zorva/cpumask.h>
#include <zorva/string.h>
#include <asm/irqflags.h>
#include <asm/ptrace.h>

struct test_chip_log {
	int ack, mask, unmask, mask_ack, eoi, enable, disable, startup, shutdown;
	int set_type, set_affinity, retrigger, request_resources, release_resources, set_wake;
	unsigned int last_type;
	// Answers of the chip.
	int set_type_result;
	int set_affinity_result;
	int retrigger_result;
	int request_resources_result;
	bool leave_effective_empty;
};

inline test_chip_log tchip;

inline void tchip_ack(struct irq_data *) { tchip.ack++; }
inline void tchip_mask(struct irq_data *) { tchip.mask++; }
inline void tchip_unmask(struct irq_data *) { tchip.unmask++; }
inline void tchip_mask_ack(struct irq_data *) { tchip.mask_ack++; }
inline void tchip_eoi(struct irq_data *) { tchip.eoi++; }
inline void tchip_enable(struct irq_data *) { tchip.enable++; }
inline void tchip_disable(struct irq_data *) { tchip.disable++; }
inline unsigned int tchip_startup(struct irq_data *d)
{
	tchip.startup++;
	tchip_unmask(d);
	return 0;
}
inline void tchip_shutdown(struct irq_data *) { tchip.shutdown++; }
inline int tchip_set_type(struct irq_data *d, unsigned int type)
{
	tchip.set_type++;
	tchip.last_type = type;
	// A chip that programs the line itself and says so (result 1) records
	// what it really chose: level-high for any level request.
	if (tchip.set_type_result == IRQ_SET_MASK_OK_NOCOPY)
		irqd_set_trigger_type(d, (type & IRQ_TYPE_LEVEL_MASK) ? IRQ_TYPE_LEVEL_HIGH : type);
	return tchip.set_type_result;
}
inline int tchip_set_affinity(struct irq_data *d, const struct cpumask *mask, bool)
{
	tchip.set_affinity++;
	if (tchip.set_affinity_result < 0)
		return tchip.set_affinity_result;
	// Like a real controller, it targets one online CPU of the mask.
	unsigned int cpu = cpumask_next_and(-1, mask, cpu_online_mask);
	if (cpu >= nr_cpu_ids)
		cpu = cpumask_first(mask);
	if (!tchip.leave_effective_empty)
		cpumask_copy(irq_data_get_effective_affinity_mask(d), cpumask_of(cpu));
	return tchip.set_affinity_result;
}
inline int tchip_retrigger(struct irq_data *)
{
	tchip.retrigger++;
	return tchip.retrigger_result;
}
inline int tchip_request_resources(struct irq_data *)
{
	tchip.request_resources++;
	return tchip.request_resources_result;
}
inline void tchip_release_resources(struct irq_data *) { tchip.release_resources++; }
inline int tchip_set_wake(struct irq_data *, unsigned int) { return ++tchip.set_wake, 0; }

inline struct irq_chip test_chip = {
	.name = "ktest-chip",
	.startup = tchip_startup,
	.shutdown = tchip_shutdown,
	.ack = tchip_ack,
	.mask = tchip_mask,
	.unmask = tchip_unmask,
	.eoi = tchip_eoi,
	.set_affinity = tchip_set_affinity,
	.retrigger = tchip_retrigger,
	.set_type = tchip_set_type,
	.set_wake = tchip_set_wake,
	.request_resources = tchip_request_resources,
	.release_resources = tchip_release_resources,
};

inline int tdomain_map(struct irq_domain *, unsigned int irq, unsigned long)
{
	irq_set_chip_and_handler(irq, &test_chip, handle_fasteoi_irq);
	return 0;
}

inline const struct irq_domain_operations test_domain_ops = {
	.map = tdomain_map,
	.xlate = irq_domain_xlate_twocell,
};

// One test's controller: a fresh domain, its mappings disposed at the end.
struct irq_test_controller {
	struct irq_domain *domain;
	unsigned int mapped[64] = {};

	irq_test_controller()
	{
		memset(&tchip, 0, sizeof(tchip));
		domain = irq_domain_create_linear(nullptr, 64, &test_domain_ops, nullptr);
	}
	~irq_test_controller()
	{
		for (unsigned int hw = 0; hw < 64; hw++)
			if (mapped[hw])
				irq_dispose_mapping(mapped[hw]);
		if (domain)
			irq_domain_remove(domain);
	}
	irq_test_controller(const irq_test_controller &) = delete;
	irq_test_controller &operator=(const irq_test_controller &) = delete;

	// The interrupt number of hardware number `hw` (mapped on first use).
	unsigned int irq(unsigned int hw)
	{
		if (!mapped[hw])
			mapped[hw] = irq_create_mapping(domain, hw);
		return mapped[hw];
	}
	// Takes hardware interrupt `hw` as a root handler would.
	int raise(unsigned int hw)
	{
		static struct pt_regs regs;
		unsigned long flags;
		local_irq_save(flags);
		int ret = irq_domain_handle_hwirq(domain, hw, true, &regs);
		local_irq_restore(flags);
		return ret;
	}
	void reset_log()
	{
		test_chip_log answers = tchip;
		memset(&tchip, 0, sizeof(tchip));
		tchip.set_type_result = answers.set_type_result;
		tchip.set_affinity_result = answers.set_affinity_result;
		tchip.retrigger_result = answers.retrigger_result;
		tchip.request_resources_result = answers.request_resources_result;
		tchip.leave_effective_empty = answers.leave_effective_empty;
	}
};

// Runs a flow handler directly on a descriptor (interrupts off), as when
// the same line fires again from inside its own handler.
inline void irq_test_fire(unsigned int irq)
{
	unsigned long flags;
	local_irq_save(flags);
	generic_handle_irq(irq);
	local_irq_restore(flags);
}
