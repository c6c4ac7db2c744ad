// The interrupt core driven by a software controller: descriptor ranges,
// the domain entry, the flow handlers (fast-EOI, edge, level, per-CPU with
// device ids), requesting and freeing with the sharing rules and their
// refusals, enable/disable nesting, wake-up enable, affinity, the
// spurious-interrupt detector with its report, and the resend of a missed
// edge.
#include "ktest.h"
#include "irq_fixture.h"
#include "log_capture.h"
#include "sched_fixture.h"
#include "../../kernel/irq/internals.h"
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/bottom_half.h>
#include <zorva/percpu.h>
#include <zorva/errno.h>
#include <zorva/sprintf.h>
#include <zorva/irqflags.h>
#include <zorva/sysfs.h>
#include <zorva/string.h>
#include <asm/irq.h>

extern "C" {

// Handlers with plain symbol names (the reports print them).
int ktest_handled_calls;
irqreturn_t ktest_handler_result = IRQ_RET_HANDLED;

irqreturn_t ktest_irq_handler(int, void *)
{
	ktest_handled_calls++;
	return ktest_handler_result;
}

irqreturn_t ktest_irq_handler2(int, void *)
{
	ktest_handled_calls++;
	return IRQ_RET_NONE;
}

irqreturn_t ktest_thread_fn(int, void *) { return IRQ_RET_HANDLED; }
}

namespace {

int dev_a, dev_b;

void reset_handler(irqreturn_t result = IRQ_RET_HANDLED)
{
	ktest_handled_calls = 0;
	ktest_handler_result = result;
}

struct irq_desc *desc_of(unsigned int irq) { return irq_to_desc(irq); }

bool state(unsigned int irq, u32 bit) { return desc_of(irq)->irq_common_data.state & bit; }

// ---------------------------------------------------------------------------
// Descriptor ranges.

void descriptor_ranges(struct ktest *t)
{
	unsigned int before = nr_irqs;

	KT_EXPECT_EQ(t, __irq_alloc_descs(-1, 1, 0, NUMA_NO_NODE, nullptr, nullptr), -EINVAL);
	KT_EXPECT_EQ(t, __irq_alloc_descs(5, 6, 1, NUMA_NO_NODE, nullptr, nullptr), -EINVAL);
	// Beyond the 8260-number space: refused, nr_irqs unchanged.
	KT_EXPECT_EQ(t, __irq_alloc_descs(-1, 8200, 100, NUMA_NO_NODE, nullptr, nullptr), -ENOMEM);
	KT_EXPECT_EQ(t, __irq_alloc_descs(8200, 8200, 100, NUMA_NO_NODE, nullptr, nullptr), -ENOMEM);
	KT_EXPECT_EQ(t, nr_irqs, before);

	// A range ending above nr_irqs raises it to the range's end.
	int base = __irq_alloc_descs(-1, before + 10, 3, NUMA_NO_NODE, nullptr, nullptr);
	KT_EXPECT_EQ(t, base, (int)before + 10);
	KT_EXPECT_EQ(t, nr_irqs, before + 13);
	KT_EXPECT(t, irq_to_desc((unsigned int)base + 2) != nullptr);
	KT_EXPECT_EQ(t, irq_next_allocated(before), (unsigned int)base);
	// A fixed number that is taken.
	KT_EXPECT_EQ(t, __irq_alloc_descs(base + 1, 0, 1, NUMA_NO_NODE, nullptr, nullptr), -EEXIST);

	// A new descriptor is disabled, masked, unstarted, with the no-op chip.
	struct irq_desc *d = irq_to_desc((unsigned int)base);
	KT_EXPECT(t, d->irq_data.chip == &no_irq_chip);
	KT_EXPECT(t, d->handle_irq == handle_bad_irq);
	KT_EXPECT_EQ(t, d->depth, 1u);
	KT_EXPECT_EQ(t, d->irq_common_data.state, IRQ_STATE_DISABLED | IRQ_STATE_MASKED);

	// A free reaching past nr_irqs does nothing, also when the end wraps.
	irq_free_descs((unsigned int)base, nr_irqs);
	irq_free_descs((unsigned int)base, 0u - (unsigned int)base);
	KT_EXPECT(t, irq_to_desc((unsigned int)base) != nullptr);
	irq_free_descs((unsigned int)base, 3);
	KT_EXPECT(t, irq_to_desc((unsigned int)base) == nullptr);

	// A managed range with an empty mask fails before anything is made.
	static struct cpumask masks[2];
	cpumask_copy(&masks[0], cpumask_of(0));
	cpumask_clear(&masks[1]);
	KT_EXPECT_EQ(t, __irq_alloc_descs(-1, 1, 2, NUMA_NO_NODE, nullptr, masks), -EINVAL);
	cpumask_copy(&masks[1], cpumask_of(0));
	base = __irq_alloc_descs(-1, 1, 2, NUMA_NO_NODE, nullptr, masks);
	KT_EXPECT(t, base > 0);
	if (base > 0) {
		KT_EXPECT(t, state((unsigned int)base + 1, IRQ_STATE_MANAGED));
		irq_free_descs((unsigned int)base, 2);
	}
}

// ---------------------------------------------------------------------------
// The domain entry and the fast-EOI flow.

void entry_counts_and_bad_interrupts(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(3);
	unsigned long bad = bad_irq_count;

	KT_EXPECT(t, irq > 0);
	reset_handler();
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, 0, "ktest", &dev_a), 0);
	// Requesting started the line at the chip.
	KT_EXPECT_EQ(t, tchip.startup, 1);
	KT_EXPECT(t, state(irq, IRQ_STATE_STARTED));
	KT_EXPECT(t, !state(irq, IRQ_STATE_MASKED | IRQ_STATE_DISABLED));

	c.reset_log();
	KT_EXPECT_EQ(t, c.raise(3), 0);
	KT_EXPECT_EQ(t, ktest_handled_calls, 1);
	KT_EXPECT_EQ(t, tchip.eoi, 1);
	KT_EXPECT_EQ(t, irq_cpu_count(irq, 0), 1u);
	KT_EXPECT_EQ(t, irq_total_count(irq), 1u);

	// No mapping: counted as bad, no handler runs.
	KT_EXPECT_EQ(t, c.raise(9), -EINVAL);
	KT_EXPECT_EQ(t, bad_irq_count, bad + 1);
	KT_EXPECT_EQ(t, ktest_handled_calls, 1);
	free_irq(irq, &dev_a);
	KT_EXPECT(t, !state(irq, IRQ_STATE_STARTED));
	KT_EXPECT_EQ(t, tchip.shutdown, 1);
}

void fasteoi_while_disabled(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(4);

	reset_handler();
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, IRQ_TYPE_EDGE_RISING, "ktest", &dev_a), 0);
	disable_irq(irq);
	// Lazy disable: still unmasked at the chip until it fires.
	KT_EXPECT(t, !state(irq, IRQ_STATE_MASKED));
	c.reset_log();
	c.raise(4);
	KT_EXPECT_EQ(t, ktest_handled_calls, 0);
	KT_EXPECT_EQ(t, tchip.mask, 1);
	KT_EXPECT_EQ(t, tchip.eoi, 1);
	KT_EXPECT(t, desc_of(irq)->istate & IRQS_PENDING);

	// Enabling replays the missed edge through the chip's retrigger.
	tchip.retrigger_result = 1;
	enable_irq(irq);
	KT_EXPECT_EQ(t, tchip.retrigger, 1);
	KT_EXPECT(t, !state(irq, IRQ_STATE_MASKED | IRQ_STATE_DISABLED));
	KT_EXPECT(t, desc_of(irq)->istate & IRQS_REPLAY);
	c.raise(4);
	KT_EXPECT_EQ(t, ktest_handled_calls, 1);
	KT_EXPECT(t, !(desc_of(irq)->istate & IRQS_REPLAY));
	free_irq(irq, &dev_a);
}

void resend_through_tasklet(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(5);

	reset_handler();
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, IRQ_TYPE_EDGE_RISING, "ktest", &dev_a), 0);
	disable_irq(irq);
	c.raise(5);
	// The chip cannot re-raise it: the flow handler runs from a tasklet,
	// i.e. when softirqs run next: here at the bottom-half enable (held off
	// meanwhile so that the raise does not hand them to ksoftirqd, and with
	// interrupts off so that no timer interrupt's exit runs them first).
	tchip.retrigger_result = 0;
	unsigned long flags;
	local_bh_disable();
	local_irq_save(flags);
	enable_irq(irq);
	KT_EXPECT_EQ(t, ktest_handled_calls, 0);
	local_irq_restore(flags);
	local_bh_enable();
	KT_EXPECT_EQ(t, ktest_handled_calls, 1);
	free_irq(irq, &dev_a);

	// A level line is never replayed: the hardware keeps it asserted.
	irq = c.irq(6);
	reset_handler();
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, IRQ_TYPE_LEVEL_HIGH, "ktest", &dev_a), 0);
	disable_irq(irq);
	c.raise(6);
	c.reset_log();
	enable_irq(irq);
	local_bh_disable();
	local_bh_enable();
	KT_EXPECT_EQ(t, tchip.retrigger, 0);
	KT_EXPECT_EQ(t, ktest_handled_calls, 0);
	KT_EXPECT(t, !(desc_of(irq)->istate & IRQS_PENDING));
	free_irq(irq, &dev_a);
}

// ---------------------------------------------------------------------------
// Edge and level flows.

unsigned int refire_irq;
int refire_left;

extern "C" irqreturn_t ktest_refiring_handler(int, void *)
{
	ktest_handled_calls++;
	// Two more edges arrive while this handler runs.
	while (refire_left > 0) {
		refire_left--;
		irq_test_fire(refire_irq);
	}
	return IRQ_RET_HANDLED;
}

void edge_flow(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(7);

	irq_set_chip_and_handler(irq, &test_chip, handle_edge_irq);
	reset_handler();
	KT_EXPECT_EQ(t, request_irq(irq, ktest_refiring_handler, IRQ_TYPE_EDGE_RISING, "ktest", &dev_a), 0);
	c.reset_log();
	refire_irq = irq;
	refire_left = 2;
	c.raise(7);
	// The edges that came during the run make one more run, not two; each
	// was acked and the first masked the line until the rerun.
	KT_EXPECT_EQ(t, ktest_handled_calls, 2);
	KT_EXPECT_EQ(t, tchip.ack, 3);
	KT_EXPECT_EQ(t, tchip.mask, 1);
	KT_EXPECT_EQ(t, tchip.unmask, 1);
	KT_EXPECT(t, !state(irq, IRQ_STATE_MASKED));

	// While disabled: masked, acked, kept pending; no handler.
	disable_irq(irq);
	c.reset_log();
	c.raise(7);
	KT_EXPECT_EQ(t, ktest_handled_calls, 2);
	KT_EXPECT_EQ(t, tchip.mask, 1);
	KT_EXPECT_EQ(t, tchip.ack, 1);
	KT_EXPECT(t, desc_of(irq)->istate & IRQS_PENDING);
	free_irq(irq, &dev_a);
}

void level_flow(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(8);

	irq_set_chip_and_handler(irq, &test_chip, handle_level_irq);
	reset_handler();
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, IRQ_TYPE_LEVEL_HIGH, "ktest", &dev_a), 0);
	KT_EXPECT(t, state(irq, IRQ_STATE_LEVEL));
	c.reset_log();
	c.raise(8);
	KT_EXPECT_EQ(t, ktest_handled_calls, 1);
	KT_EXPECT_EQ(t, tchip.mask, 1);
	KT_EXPECT_EQ(t, tchip.ack, 1);
	KT_EXPECT_EQ(t, tchip.unmask, 1);
	KT_EXPECT(t, !state(irq, IRQ_STATE_MASKED));

	disable_irq(irq);
	c.reset_log();
	c.raise(8);
	KT_EXPECT_EQ(t, ktest_handled_calls, 1);
	KT_EXPECT_EQ(t, tchip.unmask, 0);
	KT_EXPECT(t, state(irq, IRQ_STATE_MASKED));
	free_irq(irq, &dev_a);
}

void trigger_type_setting(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(9);

	// The chip programs level-high itself and answers 1: its choice is kept
	// and copied into the settings.
	tchip.set_type_result = IRQ_SET_MASK_OK_NOCOPY;
	KT_EXPECT_EQ(t, irq_set_irq_type(irq, IRQ_TYPE_LEVEL_LOW), 0);
	KT_EXPECT_EQ(t, tchip.last_type, (unsigned int)IRQ_TYPE_LEVEL_LOW);
	KT_EXPECT_EQ(t, desc_of(irq)->irq_common_data.state & IRQ_STATE_TRIGGER_MASK, (u32)IRQ_TYPE_LEVEL_HIGH);
	KT_EXPECT_EQ(t, desc_of(irq)->status & IRQ_TYPE_SENSE_MASK, (u32)IRQ_TYPE_LEVEL_HIGH);
	KT_EXPECT(t, desc_of(irq)->status & IRQ_LEVEL);

	tchip.set_type_result = IRQ_SET_MASK_OK;
	KT_EXPECT_EQ(t, irq_set_irq_type(irq, IRQ_TYPE_EDGE_FALLING), 0);
	KT_EXPECT_EQ(t, desc_of(irq)->irq_common_data.state & IRQ_STATE_TRIGGER_MASK, (u32)IRQ_TYPE_EDGE_FALLING);
	KT_EXPECT(t, !(desc_of(irq)->status & IRQ_LEVEL));

	ktest_log::start();
	tchip.set_type_result = -EINVAL;
	KT_EXPECT_EQ(t, irq_set_irq_type(irq, IRQ_TYPE_EDGE_RISING), -EINVAL);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("genirq: Setting trigger mode 1 for irq "));
	KT_EXPECT_EQ(t, desc_of(irq)->irq_common_data.state & IRQ_STATE_TRIGGER_MASK, (u32)IRQ_TYPE_EDGE_FALLING);
	KT_EXPECT_EQ(t, irq_set_irq_type(nr_irqs + 5, IRQ_TYPE_EDGE_RISING), -EINVAL);
}

// ---------------------------------------------------------------------------
// Requesting and freeing.

void request_refusals(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(10);

	KT_EXPECT_EQ(t, request_irq(IRQ_UNCONNECTED, ktest_irq_handler, 0, "x", &dev_a), -ENOTCONN);
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, IRQ_REQ_SHARED, "x", nullptr), -EINVAL);
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, IRQ_REQ_COND_SUSPEND, "x", &dev_a), -EINVAL);
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, IRQ_REQ_SHARED | IRQ_REQ_COND_SUSPEND | IRQ_REQ_NO_SUSPEND,
	                            "x", &dev_a),
	             -EINVAL);
	KT_EXPECT_EQ(t, request_threaded_irq(irq, nullptr, nullptr, 0, "x", &dev_a), -EINVAL);
	KT_EXPECT_EQ(t, request_irq(nr_irqs + 3, ktest_irq_handler, 0, "x", &dev_a), -EINVAL);
	irq_set_status_flags(irq, IRQ_NOREQUEST);
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, 0, "x", &dev_a), -EINVAL);
	irq_clear_status_flags(irq, IRQ_NOREQUEST);

	// A line whose chip is still the no-op chip has nothing to start.
	int spare = __irq_alloc_descs(-1, 1, 1, NUMA_NO_NODE, nullptr, nullptr);
	KT_EXPECT_EQ(t, request_irq((unsigned int)spare, ktest_irq_handler, 0, "x", &dev_a), -ENOSYS);
	irq_free_descs((unsigned int)spare, 1);

	// Chip resources that cannot be had end the request, nothing kept.
	tchip.request_resources_result = -EBUSY;
	ktest_log::start();
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, 0, "res", &dev_a), -EBUSY);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("genirq: Failed to request resources for res (irq "));
	KT_EXPECT(t, ktest_log::contains("on irqchip ktest-chip"));
	KT_EXPECT(t, !desc_of(irq)->action);
	KT_EXPECT_EQ(t, tchip.release_resources, 0);
}

// Interrupt threads are kernel threads: the request makes one (requests
// sleep, so this runs in a thread of its own) and freeing the line stops it.
int threaded_request_body(void *data)
{
	auto *t = static_cast<struct ktest *>(data);
	irq_test_controller c;
	unsigned int irq = c.irq(11);

	int ret = request_threaded_irq(irq, nullptr, ktest_thread_fn, IRQ_REQ_ONESHOT, "thr", &dev_a);
	KT_EXPECT_EQ(t, ret, 0);
	struct irq_action *action = desc_of(irq)->action;
	KT_EXPECT(t, action && action->thread);
	if (action && action->thread) {
		char name[TASK_COMM_LEN];
		snprintf(name, sizeof(name), "irq/%u-thr", irq);
		KT_EXPECT_STREQ(t, action->thread->comm, name);
	}
	free_irq(irq, &dev_a);
	KT_EXPECT(t, !desc_of(irq)->action);
	// A null handler needs one-shot.
	KT_EXPECT(t, request_threaded_irq(irq, nullptr, ktest_thread_fn, 0, "thr", &dev_a) < 0);
	KT_EXPECT(t, !desc_of(irq)->action);
	return 0;
}

void threaded_request(struct ktest *t)
{
	KT_EXPECT_EQ(t, ktest_run_in_thread(threaded_request_body, t), 0);
}

void shared_lines(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(12);

	reset_handler(IRQ_RET_NONE);
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, IRQ_REQ_SHARED | IRQ_TYPE_LEVEL_HIGH, "one", &dev_a), 0);
	KT_EXPECT_EQ(t, irq_can_request(irq, IRQ_REQ_SHARED), 1);
	KT_EXPECT_EQ(t, irq_can_request(irq, 0), 0);
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler2, IRQ_REQ_SHARED, "two", &dev_b), 0);
	KT_EXPECT_EQ(t, tchip.request_resources, 1);
	c.raise(12);
	KT_EXPECT_EQ(t, ktest_handled_calls, 2);

	// One-shot differs: refused with the mismatch report.
	ktest_log::start();
	int other;
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, IRQ_REQ_SHARED | IRQ_REQ_ONESHOT, "three", &other), -EBUSY);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("genirq: Flags mismatch irq "));
	KT_EXPECT(t, ktest_log::contains(". 00002084 (three) vs. 00000084 (one)"));
	// Not shared: refused too; quietly when a mismatch is expected.
	ktest_log::start();
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, IRQ_REQ_PROBE_SHARED, "four", &other), -EBUSY);
	ktest_log::stop();
	KT_EXPECT(t, !ktest_log::contains("Flags mismatch"));

	// Freeing an unknown cookie warns and frees nothing.
	ktest_log::start();
	KT_EXPECT(t, free_irq(irq, &other) == nullptr);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("Trying to free already-free IRQ "));

	// The last free shuts the line down and releases the chip resources.
	KT_EXPECT_STREQ(t, (const char *)free_irq(irq, &dev_a), "one");
	KT_EXPECT(t, state(irq, IRQ_STATE_STARTED));
	KT_EXPECT_EQ(t, tchip.release_resources, 0);
	KT_EXPECT_STREQ(t, (const char *)free_irq(irq, &dev_b), "two");
	KT_EXPECT(t, !state(irq, IRQ_STATE_STARTED));
	KT_EXPECT_EQ(t, tchip.release_resources, 1);
	KT_EXPECT_EQ(t, desc_of(irq)->action_count, 0u);
}

void enable_disable_nesting(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(13);

	reset_handler();
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, 0, "ktest", &dev_a), 0);
	ktest_log::start();
	enable_irq(irq);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("Unbalanced enable for IRQ "));
	KT_EXPECT_EQ(t, desc_of(irq)->depth, 0u);

	disable_irq(irq);
	disable_irq(irq);
	enable_irq(irq);
	KT_EXPECT(t, state(irq, IRQ_STATE_DISABLED));
	enable_irq(irq);
	KT_EXPECT(t, !state(irq, IRQ_STATE_DISABLED));
	KT_EXPECT_EQ(t, desc_of(irq)->depth, 0u);

	// Wake-up enable nests too; an unbalanced disable warns and returns 0.
	ktest_log::start();
	KT_EXPECT_EQ(t, irq_set_irq_wake(irq, 0), 0);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("Unbalanced IRQ "));
	KT_EXPECT(t, ktest_log::contains(" wake disable"));
	KT_EXPECT_EQ(t, irq_set_irq_wake(irq, 1), 0);
	KT_EXPECT_EQ(t, irq_set_irq_wake(irq, 1), 0);
	KT_EXPECT_EQ(t, tchip.set_wake, 1);
	KT_EXPECT(t, state(irq, IRQ_STATE_WAKEUP));
	irq_set_irq_wake(irq, 0);
	irq_set_irq_wake(irq, 0);
	KT_EXPECT_EQ(t, tchip.set_wake, 2);
	KT_EXPECT(t, !state(irq, IRQ_STATE_WAKEUP));
	free_irq(irq, &dev_a);

	// A line requested without auto-enable starts on the first enable.
	irq_set_status_flags(irq, IRQ_NOAUTOEN);
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, 0, "ktest", &dev_a), 0);
	KT_EXPECT(t, !state(irq, IRQ_STATE_STARTED));
	KT_EXPECT_EQ(t, desc_of(irq)->depth, 1u);
	enable_irq(irq);
	KT_EXPECT(t, state(irq, IRQ_STATE_STARTED));
	free_irq(irq, &dev_a);
	irq_clear_status_flags(irq, IRQ_NOAUTOEN);
}

void wake_thread_without_thread_function(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(14);

	reset_handler(IRQ_WAKE_THREAD);
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, 0, "nothread", &dev_a), 0);
	ktest_log::start();
	c.raise(14);
	c.raise(14);
	ktest_log::stop();
	KT_EXPECT_EQ(t, ktest_handled_calls, 2);
	// Once per record.
	KT_EXPECT_EQ(t, ktest_log::count("device nothread returned IRQ_WAKE_THREAD but no thread function available."),
	             1);
	free_irq(irq, &dev_a);
}

// ---------------------------------------------------------------------------
// Per-CPU interrupts with per-CPU device ids.

void *percpu_seen;

extern "C" irqreturn_t ktest_percpu_handler(int, void *dev)
{
	percpu_seen = dev;
	return IRQ_RET_HANDLED;
}

void percpu_devid_lines(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(15);
	unsigned int cpu = smp_processor_id();
	int *pcpu = alloc_percpu(int);
	KT_EXPECT(t, pcpu != nullptr);
	int *mine = per_cpu_ptr(pcpu, cpu);

	KT_EXPECT_EQ(t, irq_mark_percpu_devid(irq), 0);
	KT_EXPECT_EQ(t, irq_mark_percpu_devid(irq), -EINVAL);
	irq_set_chip_and_handler(irq, &test_chip, handle_cpu_local_devid_irq);
	// Global requests are refused on such a line, and per-CPU ones on others.
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, 0, "x", &dev_a), -EINVAL);
	KT_EXPECT_EQ(t, __request_percpu_irq(c.irq(16), ktest_percpu_handler, 0, "x", pcpu), -EINVAL);
	KT_EXPECT_EQ(t, __request_percpu_irq(irq, ktest_percpu_handler, IRQ_REQ_SHARED, "x", pcpu), -EINVAL);
	KT_EXPECT_EQ(t, __request_percpu_irq(irq, ktest_percpu_handler, IRQ_REQ_TIMER, "pcpu", pcpu), 0);
	KT_EXPECT(t, !irq_percpu_is_enabled(irq));

	c.reset_log();
	enable_percpu_irq(irq, 0);
	KT_EXPECT(t, irq_percpu_is_enabled(irq));
	KT_EXPECT_EQ(t, tchip.unmask, 1);
	c.raise(15);
	// The handler got this CPU's instance of the cookie.
	KT_EXPECT(t, percpu_seen == mine);
	KT_EXPECT_EQ(t, tchip.eoi, 1);

	// Still enabled: the free is refused with a warning.
	ktest_log::start();
	free_percpu_irq(irq, pcpu);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("percpu IRQ "));
	KT_EXPECT(t, ktest_log::contains(" still enabled on CPU"));
	KT_EXPECT(t, desc_of(irq)->action != nullptr);
	disable_percpu_irq(irq);
	free_percpu_irq(irq, pcpu);
	KT_EXPECT(t, desc_of(irq)->action == nullptr);

	// Without a handler the line is disabled on this CPU and reported.
	enable_percpu_irq(irq, 0);
	ktest_log::start();
	c.raise(15);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("Spurious and unmasked percpu IRQ"));
	KT_EXPECT(t, !irq_percpu_is_enabled(irq));
	free_percpu(pcpu);
}

// ---------------------------------------------------------------------------
// Affinity.

void affinity_settings(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(17);
	struct irq_desc *d = desc_of(irq);

	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, 0, "aff", &dev_a), 0);
	// Starting placed it on the default mask and the chip chose a target.
	KT_EXPECT(t, tchip.set_affinity >= 1);
	KT_EXPECT(t, cpumask_test_cpu(0, d->irq_common_data.effective_affinity));
	KT_EXPECT(t, irq_affinity_settable(irq));
	KT_EXPECT(t, irq_affinity_settable_usr(irq));

	KT_EXPECT_EQ(t, irq_set_affinity(irq, cpumask_of(0)), 0);
	KT_EXPECT(t, cpumask_equal(d->irq_common_data.affinity, cpumask_of(0)));
	KT_EXPECT(t, state(irq, IRQ_STATE_AFFINITY_SET));

	// A chip error is returned; the requested mask stays.
	tchip.set_affinity_result = -EIO;
	KT_EXPECT_EQ(t, irq_set_affinity(irq, cpu_possible_mask), -EIO);
	KT_EXPECT(t, cpumask_equal(d->irq_common_data.affinity, cpumask_of(0)));

	// A chip that accepts but leaves the effective mask empty is reported
	// (once) and the line still counts as moved.
	tchip.set_affinity_result = IRQ_SET_MASK_OK;
	tchip.leave_effective_empty = true;
	cpumask_clear(d->irq_common_data.effective_affinity);
	ktest_log::start();
	KT_EXPECT_EQ(t, irq_set_affinity(irq, cpumask_of(0)), 0);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("genirq: irq_chip ktest-chip did not update eff. affinity mask of irq "));

	// Per-CPU and no-balance lines cannot be moved from user space.
	irq_set_status_flags(irq, IRQ_NOBALANCE);
	KT_EXPECT(t, !irq_affinity_settable(irq));
	irq_clear_status_flags(irq, IRQ_NOBALANCE);
	KT_EXPECT_EQ(t, irq_set_affinity(nr_irqs + 1, cpumask_of(0)), -EINVAL);

	// The hint is kept and applied.
	tchip.leave_effective_empty = false;
	KT_EXPECT_EQ(t, irq_set_affinity_hint(irq, cpumask_of(0)), 0);
	KT_EXPECT(t, d->affinity_hint == cpumask_of(0));
	irq_set_affinity_hint(irq, nullptr);
	free_irq(irq, &dev_a);
}

// ---------------------------------------------------------------------------
// The spurious-interrupt detector.

int storm_unhandled;

extern "C" irqreturn_t ktest_storm_handler(int, void *)
{
	if (storm_unhandled > 0) {
		storm_unhandled--;
		return IRQ_RET_NONE;
	}
	return IRQ_RET_HANDLED;
}

// Fires 100,000 interrupts of which `unhandled` go unclaimed; whether the
// detector switched the line off.
bool storm(unsigned int irq, int unhandled)
{
	storm_unhandled = unhandled;
	for (int i = 0; i < 100000; i++)
		irq_test_fire(irq);
	return desc_of(irq)->istate & IRQS_SPURIOUS_OFF;
}

void nobody_cared(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(18);
	char text[32];

	// Each storm is one window of 100,000: 99,900 unclaimed is tolerated,
	// 99,901 is not.
	KT_EXPECT_EQ(t, request_irq(irq, ktest_storm_handler, 0, "storm", &dev_a), 0);
	ktest_log::start();
	KT_EXPECT(t, !storm(irq, 99900));
	KT_EXPECT(t, !ktest_log::contains("nobody cared"));
	bool off = storm(irq, 99901);
	ktest_log::stop();
	KT_EXPECT(t, off);
	snprintf(text, sizeof(text), "irq %u: nobody cared", irq);
	KT_EXPECT(t, ktest_log::contains(text));
	KT_EXPECT(t, ktest_log::contains("(try booting with the \"irqpoll\" option)"));
	KT_EXPECT(t, ktest_log::in_order("handlers:\n", "ktest_storm_handler"));
	snprintf(text, sizeof(text), "Disabling IRQ #%u\n", irq);
	KT_EXPECT(t, ktest_log::contains(text));
	KT_EXPECT(t, state(irq, IRQ_STATE_DISABLED));
	KT_EXPECT_EQ(t, desc_of(irq)->depth, 1u);
	// A driver may turn it on again.
	enable_irq(irq);
	KT_EXPECT(t, !state(irq, IRQ_STATE_DISABLED));
	free_irq(irq, &dev_a);
}

void bogus_results(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(19);
	char text[48];

	// Reported while the budget lasts, and never counted toward a storm.
	irq_spurious_set_report_budget(2);
	reset_handler(5);
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, 0, "bogus", &dev_a), 0);
	ktest_log::start();
	for (int i = 0; i < 3; i++)
		c.raise(19);
	ktest_log::stop();
	snprintf(text, sizeof(text), "irq event %u: bogus return value 5\n", irq);
	KT_EXPECT_EQ(t, ktest_handled_calls, 3);
	KT_EXPECT_EQ(t, ktest_log::count(text), 2);
	KT_EXPECT_EQ(t, desc_of(irq)->irq_count, 0u);
	irq_spurious_set_report_budget(100);
	free_irq(irq, &dev_a);
}


// ---------------------------------------------------------------------------
// The other flows, the bad-interrupt report and the sysfs views.

void unconfigured_line_report(struct ktest *t)
{
	int irq = __irq_alloc_descs(-1, 1, 1, NUMA_NO_NODE, nullptr, nullptr);
	unsigned long bad = bad_irq_count;
	char text[48];
	static struct pt_regs regs;

	KT_EXPECT(t, irq > 0);
	ktest_log::start();
	unsigned long flags;
	local_irq_save(flags);
	KT_EXPECT_EQ(t, irq_domain_handle_hwirq(nullptr, (unsigned int)irq, false, &regs), 0);
	local_irq_restore(flags);
	ktest_log::stop();
	snprintf(text, sizeof(text), "irq %d, desc: ", irq);
	KT_EXPECT(t, ktest_log::contains(text));
	KT_EXPECT(t, ktest_log::contains(", depth: 1, count: 0, unhandled: 0\n"));
	KT_EXPECT(t, ktest_log::in_order("->handle_irq():  ", "handle_bad_irq"));
	KT_EXPECT(t, ktest_log::contains("->action(): "));
	KT_EXPECT_EQ(t, bad_irq_count, bad + 1);
	KT_EXPECT_EQ(t, irq_total_count((unsigned int)irq), 1u);
	irq_free_descs((unsigned int)irq, 1);
}

int nested_calls;
extern "C" irqreturn_t ktest_nested_thread_fn(int, void *)
{
	nested_calls++;
	return IRQ_RET_HANDLED;
}

void nested_simple_and_untracked(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(20);

	// A nested line: the thread function runs in the parent's thread
	// (here, the caller), no thread of its own.
	irq_set_status_flags(irq, IRQ_NESTED);
	irq_set_handler(irq, handle_simple_irq);
	nested_calls = 0;
	KT_EXPECT_EQ(t, request_any_context_irq(irq, ktest_nested_thread_fn, 0, "nested", &dev_a), 1);
	KT_EXPECT(t, desc_of(irq)->action->thread == nullptr);
	handle_nested_irq(irq);
	KT_EXPECT_EQ(t, nested_calls, 1);
	KT_EXPECT_EQ(t, irq_total_count(irq), 1u);
	free_irq(irq, &dev_a);
	irq_clear_status_flags(irq, IRQ_NESTED);

	// The simple flow talks to no chip at all.
	reset_handler();
	KT_EXPECT_EQ(t, request_any_context_irq(irq, ktest_irq_handler, 0, "simple", &dev_a), 0);
	c.reset_log();
	c.raise(20);
	KT_EXPECT_EQ(t, ktest_handled_calls, 1);
	KT_EXPECT_EQ(t, tchip.ack + tchip.eoi + tchip.mask + tchip.unmask, 0);
	free_irq(irq, &dev_a);

	// The untracked flow runs the handlers without counting them.
	irq_set_handler(irq, handle_untracked_irq);
	reset_handler();
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, 0, "untracked", &dev_a), 0);
	unsigned int before = irq_total_count(irq);
	c.raise(20);
	KT_EXPECT_EQ(t, ktest_handled_calls, 1);
	KT_EXPECT_EQ(t, irq_total_count(irq), before);
	free_irq(irq, &dev_a);
}

unsigned int demux_child;
int demux_runs;

void demux_flow(struct irq_desc *desc)
{
	demux_runs++;
	generic_handle_irq(demux_child);
}

void chained_handler(struct ktest *t)
{
	irq_test_controller c;
	unsigned int parent = c.irq(21);
	demux_child = c.irq(22);

	reset_handler();
	KT_EXPECT_EQ(t, request_irq(demux_child, ktest_irq_handler, 0, "child", &dev_a), 0);
	irq_set_chained_handler_and_data(parent, demux_flow, &dev_b);
	// The parent looks requested and cannot be requested or probed.
	KT_EXPECT(t, desc_of(parent)->action != nullptr);
	KT_EXPECT(t, state(parent, IRQ_STATE_STARTED));
	KT_EXPECT(t, desc_of(parent)->status & IRQ_NOREQUEST);
	KT_EXPECT(t, irq_desc_get_handler_data(desc_of(parent)) == &dev_b);
	KT_EXPECT_EQ(t, request_irq(parent, ktest_irq_handler, 0, "x", &dev_a), -EINVAL);
	demux_runs = 0;
	c.raise(21);
	KT_EXPECT_EQ(t, demux_runs, 1);
	KT_EXPECT_EQ(t, ktest_handled_calls, 1);
	// Uninstalling puts the bad-interrupt handler back and drops the
	// stand-in record.
	irq_set_chained_handler_and_data(parent, nullptr, nullptr);
	KT_EXPECT(t, desc_of(parent)->action == nullptr);
	KT_EXPECT(t, desc_of(parent)->handle_irq == handle_bad_irq);
	free_irq(demux_child, &dev_a);
}

ssize_t sysfs_show(struct irq_desc *d, const char *name, char *buf)
{
	for (struct attribute **a = irq_sysfs_attrs; *a; a++)
		if (!strcmp((*a)->name, name))
			return irq_sysfs_ops.show(&d->kobj, *a, buf);
	return -1;
}

void sysfs_views(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(23);
	static char buf[65536];

	KT_EXPECT_EQ(t, sysfs_show(desc_of(irq), "actions", buf), 0);
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, IRQ_REQ_SHARED, "one", &dev_a), 0);
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, IRQ_REQ_SHARED, "two", &dev_b), 0);
	c.raise(23);
	c.raise(23);
	KT_EXPECT(t, sysfs_show(desc_of(irq), "actions", buf) > 0);
	KT_EXPECT_STREQ(t, buf, "one,two\n");
	sysfs_show(desc_of(irq), "per_cpu_count", buf);
	KT_EXPECT_STREQ(t, buf, "2\n");
	sysfs_show(desc_of(irq), "chip_name", buf);
	KT_EXPECT_STREQ(t, buf, "ktest-chip\n");
	sysfs_show(desc_of(irq), "hwirq", buf);
	KT_EXPECT_STREQ(t, buf, "23\n");
	sysfs_show(desc_of(irq), "type", buf);
	KT_EXPECT_STREQ(t, buf, "edge\n");
	KT_EXPECT_EQ(t, sysfs_show(desc_of(irq), "name", buf), 0);
	free_irq(irq, &dev_a);
	free_irq(irq, &dev_b);
}

// ---------------------------------------------------------------------------
// The misrouted-interrupt fixup and CPU-unplug migration.

int claimant_calls;
extern "C" irqreturn_t ktest_claimant(int, void *)
{
	claimant_calls++;
	return IRQ_RET_HANDLED;
}

void misrouted_fixup(struct ktest *t)
{
	irq_test_controller c;
	unsigned int lost = c.irq(24), other = c.irq(25);

	reset_handler(IRQ_RET_NONE);
	KT_EXPECT_EQ(t, request_irq(lost, ktest_irq_handler, IRQ_REQ_SHARED, "lost", &dev_a), 0);
	KT_EXPECT_EQ(t, request_irq(other, ktest_claimant, IRQ_REQ_SHARED, "claims", &dev_b), 0);
	claimant_calls = 0;
	// Without the fixup an unclaimed interrupt only counts.
	c.raise(24);
	KT_EXPECT_EQ(t, claimant_calls, 0);
	KT_EXPECT_EQ(t, desc_of(lost)->irqs_unhandled, 1u);

	// With it the other shared lines' handlers are tried, and a claim there
	// takes the unclaimed interrupt off the count.
	irq_fixup_mode = 1;
	c.raise(24);
	irq_fixup_mode = 0;
	KT_EXPECT_EQ(t, claimant_calls, 1);
	KT_EXPECT_EQ(t, desc_of(lost)->irqs_unhandled, 1u);
	free_irq(lost, &dev_a);
	free_irq(other, &dev_b);
}

// Plays CPU 0 going offline on a machine of two CPUs (CPU 1 only on paper:
// the migration only looks at the masks).
void cpu_unplug_migration(struct ktest *t)
{
	irq_test_controller c;
	unsigned int plain = c.irq(26), managed_irq, both = c.irq(27);
	unsigned int saved_ids = nr_cpu_ids;
	struct cpumask saved_online = __cpu_online_mask, saved_possible = __cpu_possible_mask;
	static struct cpumask two, managed_mask[1];
	char text[48];

	nr_cpu_ids = 2;
	cpumask_set_cpu(1, &__cpu_possible_mask);
	cpumask_set_cpu(1, &__cpu_online_mask);
	cpumask_clear(&two);
	cpumask_set_cpu(0, &two);
	cpumask_set_cpu(1, &two);

	KT_EXPECT_EQ(t, request_irq(plain, ktest_irq_handler, 0, "plain", &dev_a), 0);
	KT_EXPECT_EQ(t, irq_set_affinity(plain, cpumask_of(0)), 0);
	KT_EXPECT_EQ(t, request_irq(both, ktest_irq_handler, 0, "both", &dev_b), 0);
	KT_EXPECT_EQ(t, irq_set_affinity(both, &two), 0);
	// The chip targets the first CPU of the mask: CPU 0.
	KT_EXPECT(t, cpumask_test_cpu(0, desc_of(both)->irq_common_data.effective_affinity));

	// A managed line bound to CPU 0 alone.
	cpumask_copy(&managed_mask[0], cpumask_of(0));
	int base = __irq_alloc_descs(-1, 1, 1, NUMA_NO_NODE, nullptr, managed_mask);
	KT_EXPECT(t, base > 0);
	managed_irq = (unsigned int)base;
	irq_set_chip_and_handler(managed_irq, &test_chip, handle_fasteoi_irq);
	int dev_m;
	KT_EXPECT_EQ(t, request_irq(managed_irq, ktest_irq_handler, 0, "managed", &dev_m), 0);
	KT_EXPECT(t, state(managed_irq, IRQ_STATE_STARTED));

	// CPU 0 leaves. (Consoles do not print on an offline CPU: its messages
	// reach them once it is back.)
	ktest_log::start();
	cpumask_clear_cpu(0, &__cpu_online_mask);
	unsigned long flags;
	local_irq_save(flags);
	irq_migrate_off_this_cpu();
	local_irq_restore(flags);
	cpumask_set_cpu(0, &__cpu_online_mask);
	printk(KERN_INFO "irq test: CPU0 back\n");
	ktest_log::stop();

	// Affine to CPU 0 only: moved to the online CPUs, reported broken.
	KT_EXPECT(t, cpumask_test_cpu(1, desc_of(plain)->irq_common_data.effective_affinity));
	snprintf(text, sizeof(text), "IRQ %u: no longer affine to CPU0\n", plain);
	KT_EXPECT(t, ktest_log::contains(text));
	// Affine to both: moved within its own mask, no report.
	KT_EXPECT(t, cpumask_test_cpu(1, desc_of(both)->irq_common_data.effective_affinity));
	snprintf(text, sizeof(text), "IRQ %u: no longer affine", both);
	KT_EXPECT(t, !ktest_log::contains(text));
	// Managed: shut down and marked, its mask untouched.
	KT_EXPECT(t, state(managed_irq, IRQ_STATE_MANAGED_DOWN));
	KT_EXPECT(t, !state(managed_irq, IRQ_STATE_STARTED));
	KT_EXPECT(t, cpumask_equal(desc_of(managed_irq)->irq_common_data.affinity, cpumask_of(0)));

	// CPU 0 comes back: the managed line starts again with its old mask.
	KT_EXPECT_EQ(t, irq_affinity_restore_on_cpu(0), 0);
	KT_EXPECT(t, state(managed_irq, IRQ_STATE_STARTED));
	KT_EXPECT(t, !state(managed_irq, IRQ_STATE_MANAGED_DOWN));
	KT_EXPECT(t, cpumask_equal(desc_of(managed_irq)->irq_common_data.affinity, cpumask_of(0)));

	free_irq(managed_irq, &dev_m);
	irq_free_descs(managed_irq, 1);
	free_irq(plain, &dev_a);
	free_irq(both, &dev_b);
	__cpu_online_mask = saved_online;
	__cpu_possible_mask = saved_possible;
	nr_cpu_ids = saved_ids;
}

void autoprobe_in_thread(struct ktest *t)
{
	irq_test_controller c;
	unsigned int a = c.irq(28), b = c.irq(29);

	// One line fires: probe_irq_off names it.
	probe_irq_on();
	KT_EXPECT(t, desc_of(a)->istate & IRQS_AUTODETECT);
	KT_EXPECT(t, state(a, IRQ_STATE_STARTED));
	KT_EXPECT_EQ(t, tchip.last_type, (unsigned int)IRQ_TYPE_PROBE);
	irq_test_fire(b);
	KT_EXPECT_EQ(t, probe_irq_off(~0UL), (int)b);
	KT_EXPECT(t, !(desc_of(a)->istate & IRQS_AUTODETECT));
	KT_EXPECT(t, !state(a, IRQ_STATE_STARTED));

	// Two fire: the lower, negated. None: 0.
	probe_irq_on();
	irq_test_fire(b);
	irq_test_fire(a);
	KT_EXPECT_EQ(t, probe_irq_off(~0UL), -(int)(a < b ? a : b));
	probe_irq_on();
	KT_EXPECT_EQ(t, probe_irq_off(~0UL), 0);

	// A requested line is no candidate.
	KT_EXPECT_EQ(t, request_irq(a, ktest_irq_handler, 0, "owned", &dev_a), 0);
	probe_irq_on();
	KT_EXPECT(t, !(desc_of(a)->istate & IRQS_AUTODETECT));
	probe_irq_mask(~0UL);
	free_irq(a, &dev_a);
}

int autoprobe_thread(void *arg)
{
	autoprobe_in_thread(static_cast<struct ktest *>(arg));
	return 0;
}

// The probe sleeps (msleep) while lines settle: it runs in a thread, not in
// the runner, which is the boot CPU's idle task.
void autoprobe(struct ktest *t)
{
	void *args[] = {t};
	KT_EXPECT_EQ(t, ktest_run_threads("autoprobe", autoprobe_thread, args, 1), 1);
}

int notifier_releases;
void notifier_notify(struct irq_affinity_notifier_record *, const struct cpumask *) {}
void notifier_release(struct kref *) { notifier_releases++; }

void affinity_notifier(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(30);
	static struct irq_affinity_notifier_record n1, n2;

	n1.notify = n2.notify = notifier_notify;
	n1.release = n2.release = notifier_release;
	notifier_releases = 0;
	KT_EXPECT_EQ(t, request_irq(irq, ktest_irq_handler, 0, "notify", &dev_a), 0);
	KT_EXPECT_EQ(t, irq_set_affinity_notifier(irq, &n1), 0);
	KT_EXPECT_EQ(t, n1.irq, irq);
	// A change takes a reference for the notification; when the work cannot
	// be queued the reference is given back at once.
	KT_EXPECT_EQ(t, irq_set_affinity(irq, cpumask_of(0)), 0);
	KT_EXPECT(t, work_pending(&n1.work) || atomic_read(&n1.ref.refcount) == 1);
	// Replacing the record drops the old one's reference.
	KT_EXPECT_EQ(t, irq_set_affinity_notifier(irq, &n2), 0);
	KT_EXPECT_EQ(t, notifier_releases, work_pending(&n1.work) ? 0 : 1);
	KT_EXPECT_EQ(t, irq_set_affinity_notifier(irq, nullptr), 0);
	KT_EXPECT_EQ(t, irq_set_affinity_notifier(nr_irqs + 1, &n1), -EINVAL);
	free_irq(irq, &dev_a);
}

KTEST_SUITE(irq, "irq",
	KTEST_CASE(descriptor_ranges),
	KTEST_CASE(entry_counts_and_bad_interrupts),
	KTEST_CASE(fasteoi_while_disabled),
	KTEST_CASE(resend_through_tasklet),
	KTEST_CASE(edge_flow),
	KTEST_CASE(level_flow),
	KTEST_CASE(trigger_type_setting),
	KTEST_CASE(request_refusals),
	KTEST_CASE(threaded_request),
	KTEST_CASE(shared_lines),
	KTEST_CASE(enable_disable_nesting),
	KTEST_CASE(wake_thread_without_thread_function),
	KTEST_CASE(percpu_devid_lines),
	KTEST_CASE(affinity_settings),
	KTEST_CASE(nobody_cared),
	KTEST_CASE(bogus_results),
	KTEST_CASE(unconfigured_line_report),
	KTEST_CASE(nested_simple_and_untracked),
	KTEST_CASE(chained_handler),
	KTEST_CASE(sysfs_views),
	KTEST_CASE(misrouted_fixup),
	KTEST_CASE(cpu_unplug_migration),
	KTEST_CASE(autoprobe),
	KTEST_CASE(affinity_notifier));

} // namespace
