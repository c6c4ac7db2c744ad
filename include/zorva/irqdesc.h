// Interrupt descriptors: one record per kernel-wide interrupt number, kept
// in a sparse set, with the entry an interrupt-controller driver calls for
// every hardware interrupt and the per-CPU counts.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/irq.h>
#include <zorva/spinlock.h>
#include <zorva/mutex.h>
#include <zorva/wait.h>
#include <zorva/kobject.h>
#include <zorva/rcupdate.h>
#include <zorva/kernel.h>
#include <zorva/module.h>
#include <zorva/percpu.h>

struct irq_action;
struct irq_affinity_notifier_record;
struct proc_dir_entry;
struct module;
struct pt_regs;
struct device;

// Hard limit of interrupt numbers: the compile-time count plus the room
// for sparse allocation.
#define NR_IRQS 64
#define IRQ_BITMAP_BITS (NR_IRQS + 8196)

// Internal state (`istate`), owned by the interrupt core.
#define IRQS_AUTODETECT 0x00000001U
#define IRQS_SPURIOUS_OFF 0x00000002U
#define IRQS_POLLING 0x00000008U
#define IRQS_ONESHOT 0x00000020U
#define IRQS_REPLAY 0x00000040U
#define IRQS_WAITING 0x00000080U
#define IRQS_PENDING 0x00000200U
#define IRQS_SUSPEND_OFF 0x00000800U

struct irq_desc {
	struct irq_common_data irq_common_data;
	struct irq_data irq_data;
	u32 __percpu *kstat_irqs;
	irq_flow_handler_t handle_irq;
	struct irq_action *action;
	u32 status;
	u32 istate;
	u32 depth;
	u32 wake_depth;
	u32 irq_count;
	unsigned long last_unhandled;
	u32 irqs_unhandled;
	atomic_t thread_handled_count;
	int thread_handled_seen;
	raw_spinlock_t lock;
	struct cpumask *enabled_cpus;
	const struct cpumask *cpu_partition;
	const struct cpumask *affinity_hint;
	struct irq_affinity_notifier_record *affinity_notifier;
	unsigned long oneshot_mask;
	atomic_t active_threads;
	struct waitqueue_head wait_for_threads;
	u32 action_count;
	u32 no_suspend_count;
	u32 cond_suspend_count;
	u32 force_resume_count;
	struct proc_dir_entry *proc_dir;
	struct rcu_head rcu;
	struct kobject kobj;
	struct mutex request_mutex;
	int parent_irq;
	struct module *owner;
	const char *name;
};

static inline struct irq_data *irq_desc_get_irq_data(struct irq_desc *desc) { return &desc->irq_data; }
static inline struct irq_chip *irq_desc_get_chip(struct irq_desc *desc) { return desc->irq_data.chip; }
static inline void *irq_desc_get_chip_data(struct irq_desc *desc) { return desc->irq_data.chip_data; }
static inline void *irq_desc_get_handler_data(struct irq_desc *desc)
{
	return desc->irq_common_data.handler_data;
}
static inline unsigned int irq_desc_get_irq(struct irq_desc *desc) { return desc->irq_data.irq; }
static inline struct irq_desc *irq_data_to_desc(struct irq_data *data)
{
	return container_of(data->common, struct irq_desc, irq_common_data);
}
// Runs the descriptor's flow handler (the caller runs with interrupts off).
static inline void generic_handle_irq_desc(struct irq_desc *desc) { desc->handle_irq(desc); }
// Whether the line has a real handler record (not the stand-in of a
// chained flow handler).
static inline bool irq_desc_has_action(const struct irq_desc *desc) { return desc->action != nullptr; }

// `irq_desc_get_locked` check bits.
#define IRQ_GET_DESC_CHECK_GLOBAL 1U
#define IRQ_GET_DESC_CHECK_PERCPU 3U

__BEGIN_C
// Current upper bound of interrupt numbers.
extern unsigned int nr_irqs;
// The default affinity of interrupts without an explicit one.
extern struct cpumask *default_irq_affinity;

struct irq_desc *irq_to_desc(unsigned int irq);
int generic_handle_irq(unsigned int irq);
// The entry of an interrupt-controller driver for one hardware interrupt:
// with `lookup`, `hwirq` is translated through the domain; 0 or -EINVAL for
// an interrupt without mapping (counted as a bad interrupt).
int irq_domain_handle_hwirq(struct irq_domain *domain, unsigned int hwirq, bool lookup,
                            struct pt_regs *regs);

int __irq_alloc_descs(int irq, unsigned int from, unsigned int cnt, int node, struct module *owner,
                      const struct cpumask *affinity);
void irq_free_descs(unsigned int from, unsigned int cnt);
// The same range tied to a device: freed when its driver detaches.
int __devm_irq_alloc_descs(struct device *dev, int irq, unsigned int from, unsigned int cnt, int node,
                           struct module *owner, const struct cpumask *affinity);
unsigned int irq_next_allocated(unsigned int offset);
void irq_sparse_mutex_lock(void);
void irq_sparse_mutex_unlock(void);

struct irq_desc *irq_desc_get_locked(unsigned int irq, unsigned long *flags, bool bus, unsigned int check);
void irq_desc_put_locked(struct irq_desc *desc, unsigned long flags, bool bus);

unsigned int irq_cpu_count(unsigned int irq, int cpu);
unsigned int irq_total_count(unsigned int irq);
unsigned int irq_count_usr(unsigned int irq);
void irq_count_this_cpu(unsigned int irq);

int irq_mark_percpu_devid_partitioned(unsigned int irq, const struct cpumask *partition);
int irq_mark_percpu_devid(unsigned int irq);
int irq_read_percpu_devid_partition(unsigned int irq, struct cpumask *out);

// Boot option "irqaffinity=".
int irq_affinity_option(char *str);
__END_C

#define irq_alloc_descs(irq, from, cnt, node) __irq_alloc_descs(irq, from, cnt, node, THIS_MODULE, nullptr)
#define irq_alloc_desc(node) irq_alloc_descs(-1, 0, 1, node)
#define irq_alloc_desc_at(at, node) irq_alloc_descs(at, at, 1, node)
#define irq_alloc_desc_from(from, node) irq_alloc_descs(-1, from, 1, node)
static inline void irq_free_desc(unsigned int irq) { irq_free_descs(irq, 1); }

#define for_each_irq_desc(irq, desc)                                                           \
	for ((irq) = irq_next_allocated(0); (irq) < nr_irqs; (irq) = irq_next_allocated((irq) + 1)) \
		if (((desc) = irq_to_desc(irq)) == nullptr) {                                      \
		} else
