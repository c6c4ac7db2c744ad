// Interrupt services drivers use: handler records and their request and
// free, enable and disable nesting, waiting for running handlers, wake-up
// sources, affinity, and the deferred work that runs after hard interrupts
// (softirqs and tasklets).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/kref.h>
#include <zorva/workqueue.h>
#include <zorva/irq.h>
#include <zorva/atomic.h>
#include <zorva/bitops.h>

struct cpumask;
struct task_struct;
struct proc_dir_entry;
struct device;

// Handler results: not mine, handled, wake the handler's thread.
#define IRQ_RET_NONE 0
#define IRQ_RET_HANDLED 1
#define IRQ_WAKE_THREAD 2
typedef int irqreturn_t;
typedef irqreturn_t (*irq_handler_t)(int irq, void *device_id);

// Request flags (`irq_action.flags`); bits 0-3 are the trigger type.
#define IRQ_REQ_SHARED 0x00000080U
#define IRQ_REQ_PROBE_SHARED 0x00000100U
#define IRQ_REQ_TIMER_BIT 0x00000200U
#define IRQ_REQ_PERCPU 0x00000400U
#define IRQ_REQ_NOBALANCING 0x00000800U
#define IRQ_REQ_IRQPOLL 0x00001000U
#define IRQ_REQ_ONESHOT 0x00002000U
#define IRQ_REQ_NO_SUSPEND 0x00004000U
#define IRQ_REQ_FORCE_RESUME 0x00008000U
#define IRQ_REQ_NO_THREAD 0x00010000U
#define IRQ_REQ_EARLY_RESUME 0x00020000U
#define IRQ_REQ_COND_SUSPEND 0x00040000U
// The only nonzero flags a per-CPU request may carry.
#define IRQ_REQ_TIMER (IRQ_REQ_TIMER_BIT | IRQ_REQ_NO_SUSPEND | IRQ_REQ_NO_THREAD)

// Thread flag bits (`irq_action.thread_bits`).
#define IRQ_THREAD_RUN 0
#define IRQ_THREAD_WARNED 1
#define IRQ_THREAD_AFFINITY 2
#define IRQ_THREAD_FORCED 3

// A device that is not connected to any interrupt line.
#define IRQ_UNCONNECTED 0x80000000U

// One handler on a line.
struct irq_action {
	irq_handler_t handler;
	void *device_id;
	void *percpu_device_id;
	struct irq_action *next;
	irq_handler_t thread_function;
	struct task_struct *thread;
	struct irq_action *secondary;
	unsigned int irq;
	unsigned int flags;
	unsigned long thread_bits;
	unsigned long oneshot_bit;
	const char *name;
	struct proc_dir_entry *proc_dir;
};

// A driver's record for following an interrupt's affinity: `notify` runs
// (from a work item) with the new requested mask; `release` runs when the
// last reference to the record goes.
struct irq_affinity_notifier_record {
	unsigned int irq;
	struct kref ref;
	struct work_item work;
	void (*notify)(struct irq_affinity_notifier_record *notify, const struct cpumask *mask);
	void (*release)(struct kref *ref);
};

// How many vectors at the start and at the end of a multi-vector
// allocation take the default affinity instead of a spread one.
struct irq_affinity_spec {
	int pre_vectors;
	int post_vectors;
};

__BEGIN_C
// Set by "threadirqs": handlers are run in threads unless they refuse.
extern bool force_threading;

// A handler for lines that need a record but no work.
irqreturn_t no_action(int irq, void *device_id);

int request_threaded_irq(unsigned int irq, irq_handler_t handler, irq_handler_t thread_function,
                         unsigned long flags, const char *name, void *device_id);
int request_any_context_irq(unsigned int irq, irq_handler_t handler, unsigned long flags, const char *name,
                            void *device_id);
int __request_percpu_irq(unsigned int irq, irq_handler_t handler, unsigned long flags, const char *name,
                         void *percpu_device_id);
int setup_irq(unsigned int irq, struct irq_action *action);
void remove_irq(unsigned int irq, struct irq_action *action);
int setup_percpu_action(unsigned int irq, struct irq_action *action);
void remove_percpu_action(unsigned int irq, struct irq_action *action);
// Returns the freed record's name (for the caller to free) or null.
const void *free_irq(unsigned int irq, void *device_id);
void free_percpu_irq(unsigned int irq, void *percpu_device_id);

void enable_percpu_irq(unsigned int irq, unsigned int type);
void disable_percpu_irq(unsigned int irq);
bool irq_percpu_is_enabled(unsigned int irq);
void disable_irq_nosync(unsigned int irq);
void disable_irq(unsigned int irq);
bool disable_hardirq(unsigned int irq);
void enable_irq(unsigned int irq);
bool synchronize_hardirq(unsigned int irq);
void synchronize_irq(unsigned int irq);
void irq_wake_thread(unsigned int irq, void *device_id);
int irq_set_irq_wake(unsigned int irq, unsigned int on);
int irq_can_request(unsigned int irq, unsigned long flags);
int irq_set_parent(int irq, int parent_irq);
int irq_set_vcpu_affinity(unsigned int irq, void *vcpu_info);
int irq_get_irqchip_state(unsigned int irq, enum irqchip_irq_state which, bool *state);
int irq_set_irqchip_state(unsigned int irq, enum irqchip_irq_state which, bool val);

// Affinity.
int irq_affinity_apply(struct irq_data *data, const struct cpumask *mask, bool force);
int irq_affinity_set_locked(struct irq_data *data, const struct cpumask *mask, bool force);
// Whether the interrupt's affinity can be changed: it exists, is not
// per-CPU or excluded from balancing, and its chip can move it.
bool irq_can_set_affinity(unsigned int irq);
int irq_set_affinity_common(unsigned int irq, const struct cpumask *mask, bool force);
int irq_set_affinity_hint(unsigned int irq, const struct cpumask *mask);
// Registers (or, with null, removes) the interrupt's affinity notifier; the
// record replaced loses its reference. 0 or -EINVAL.
int irq_set_affinity_notifier(unsigned int irq, struct irq_affinity_notifier_record *notify);
bool irq_affinity_settable(unsigned int irq);
bool irq_affinity_settable_usr(unsigned int irq);
int irq_affinity_select_usr(unsigned int irq);
void irq_migrate_off_this_cpu(void);
int irq_affinity_restore_on_cpu(unsigned int cpu);
struct cpumask *irq_affinity_masks_create(int nvecs, const struct irq_affinity_spec *spec);
int irq_affinity_vectors_count(int minvec, int maxvec, const struct irq_affinity_spec *spec);

// Auto-probing of legacy lines.
unsigned long probe_irq_on(void);
unsigned int probe_irq_mask(unsigned long val);
int probe_irq_off(unsigned long val);

// Device-managed requests.
int devm_request_threaded_irq(struct device *dev, unsigned int irq, irq_handler_t handler,
                              irq_handler_t thread_function, unsigned long irqflags, const char *devname,
                              void *device_id);
int devm_request_any_context_irq(struct device *dev, unsigned int irq, irq_handler_t handler,
                                 unsigned long irqflags, const char *devname, void *device_id);
void devm_free_irq(struct device *dev, unsigned int irq, void *device_id);
__END_C

static inline int request_irq(unsigned int irq, irq_handler_t handler, unsigned long flags, const char *name,
                              void *device_id)
{
	return request_threaded_irq(irq, handler, nullptr, flags, name, device_id);
}
static inline int request_percpu_irq(unsigned int irq, irq_handler_t handler, const char *name,
                                     void *percpu_device_id)
{
	return __request_percpu_irq(irq, handler, 0, name, percpu_device_id);
}
static inline int irq_set_affinity(unsigned int irq, const struct cpumask *mask)
{
	return irq_set_affinity_common(irq, mask, false);
}
static inline int enable_irq_wake(unsigned int irq) { return irq_set_irq_wake(irq, 1); }
static inline int disable_irq_wake(unsigned int irq) { return irq_set_irq_wake(irq, 0); }

// ---------------------------------------------------------------------------
// Softirqs: ten numbered vectors of deferred work run after hard interrupts,
// when bottom halves are enabled again, or by the CPU's ksoftirqd thread.

enum {
	HI_SOFTIRQ = 0,
	TIMER_SOFTIRQ,
	NET_TX_SOFTIRQ,
	NET_RX_SOFTIRQ,
	BLOCK_SOFTIRQ,
	IRQ_POLL_SOFTIRQ,
	TASKLET_SOFTIRQ,
	SCHED_SOFTIRQ,
	HRTIMER_SOFTIRQ,
	RCU_SOFTIRQ,
	NR_SOFTIRQS
};

struct softirq_action {
	void (*action)(struct softirq_action *);
};

// Tasklets: small deferred functions, each queued at most once at a time
// and never run on two CPUs at once.
struct tasklet {
	struct tasklet *next;
	unsigned long state;
	atomic_t disable_count;
	void (*function)(unsigned long data);
	unsigned long data;
};

// Tasklet state bits.
#define TASKLET_STATE_SCHED 0
#define TASKLET_STATE_RUN 1

#define DECLARE_TASKLET(name, func, data) struct tasklet name = {nullptr, 0, ATOMIC_INIT(0), func, data}
#define DECLARE_TASKLET_DISABLED(name, func, data) \
	struct tasklet name = {nullptr, 0, ATOMIC_INIT(1), func, data}

__BEGIN_C
extern const char *const softirq_names[NR_SOFTIRQS];

void softirq_set_handler(unsigned int nr, void (*action)(struct softirq_action *));
void softirq_mark_pending(unsigned int nr);
void softirq_raise_irqoff(unsigned int nr);
void softirq_raise(unsigned int nr);
void softirq_do_pending(void);
// This CPU's pending vectors.
u32 softirq_pending_mask(void);
// Times vector `nr` ran on `cpu`.
unsigned int softirq_run_count(int cpu, unsigned int nr);
// Whether this CPU's ksoftirqd thread exists and runs.
bool ksoftirqd_is_running(void);

// Around every hard-interrupt handler: the interrupt context count, and on
// the way out the pending softirqs.
void hardirq_enter(void);
void hardirq_exit(void);

void tasklet_init(struct tasklet *t, void (*function)(unsigned long), unsigned long data);
void __tasklet_schedule(struct tasklet *t);
void __tasklet_hi_schedule(struct tasklet *t);
void __tasklet_hi_schedule_first(struct tasklet *t);
void tasklet_kill(struct tasklet *t);
void tasklet_kill_dead_cpu(struct tasklet *t, unsigned int cpu);
// CPU hot-plug: a dead CPU's queued tasklets move to this CPU.
int tasklet_takeover(unsigned int cpu);
__END_C

static inline void tasklet_schedule(struct tasklet *t)
{
	if (!test_and_set_bit(TASKLET_STATE_SCHED, &t->state))
		__tasklet_schedule(t);
}
static inline void tasklet_hi_schedule(struct tasklet *t)
{
	if (!test_and_set_bit(TASKLET_STATE_SCHED, &t->state))
		__tasklet_hi_schedule(t);
}
static inline void tasklet_disable_nosync(struct tasklet *t)
{
	atomic_inc(&t->disable_count);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
}
static inline void tasklet_enable(struct tasklet *t)
{
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	atomic_dec(&t->disable_count);
}

__BEGIN_C
void softirq_boot_setup(void);
void irq_desc_early_setup(void);
__END_C

__BEGIN_C
// Creates /proc/irq with "default_smp_affinity" and a directory per
// existing interrupt.
void irq_proc_setup(void);
__END_C
