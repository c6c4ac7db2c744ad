// The interrupt core driven by a software controller: descriptor ranges,
// the domain entry, the flow handlers (fast-EOI, edge, level, per-CPU with
// device ids), requesting and freeing with the sharing rules and their
// refusals, enable/disable nesting, wake-up enable, affinity, the
// spurious-interrupt detector with its report, and the resend of a missed
// edge.
#include "ktest.h"
#include "irq_fixture.h"
#include "log_capture.h"
#include "../../kernel/irq/internals.h"
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/bottom_half.h>
#include <zorva/percpu.h>
#include <zorva/errno.h>
#include <zorva/sprintf.h>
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

	// A free reaching past nr_irqs does nothing.
	irq_free_descs((unsigned int)base, nr_irqs);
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
	// i.e. when softirqs run next.
	tchip.retrigger_result = 0;
	enable_irq(irq);
	KT_EXPECT_EQ(t, ktest_handled_calls, 0);
	local_bh_disable();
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

void threaded_request_fails_cleanly(struct ktest *t)
{
	irq_test_controller c;
	unsigned int irq = c.irq(11);

	// Interrupt threads need kernel threads; until they exist the request
	// fails with the thread creator's error and leaves the line as it was.
	int ret = request_threaded_irq(irq, nullptr, ktest_thread_fn, IRQ_REQ_ONESHOT, "thr", &dev_a);
	KT_EXPECT_EQ(t, ret, -ENOMEM);
	KT_EXPECT(t, !desc_of(irq)->action);
	KT_EXPECT(t, !state(irq, IRQ_STATE_STARTED));
	KT_EXPECT_EQ(t, tchip.request_resources, 0);
	// The same without one-shot (which a null handler needs) fails too.
	KT_EXPECT(t, request_threaded_irq(irq, nullptr, ktest_thread_fn, 0, "thr", &dev_a) < 0);
	KT_EXPECT(t, !desc_of(irq)->action);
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

KTEST_SUITE(irq, "irq",
	KTEST_CASE(descriptor_ranges),
	KTEST_CASE(entry_counts_and_bad_interrupts),
	KTEST_CASE(fasteoi_while_disabled),
	KTEST_CASE(resend_through_tasklet),
	KTEST_CASE(edge_flow),
	KTEST_CASE(level_flow),
	KTEST_CASE(trigger_type_setting),
	KTEST_CASE(request_refusals),
	KTEST_CASE(threaded_request_fails_cleanly),
	KTEST_CASE(shared_lines),
	KTEST_CASE(enable_disable_nesting),
	KTEST_CASE(wake_thread_without_thread_function),
	KTEST_CASE(percpu_devid_lines),
	KTEST_CASE(affinity_settings),
	KTEST_CASE(nobody_cared),
	KTEST_CASE(bogus_results));

} // namespace
