// Interrupt descriptors: the sparse set of them (a radix tree keyed by
// interrupt number plus an allocation bitmap of 8260 bits), the allocation
// and freeing of descriptor ranges, the per-CPU counts, the per-CPU-device-id
// marking, the boot-time set-up of the descriptor space and the top of the
// interrupt road: the entry an interrupt-controller driver calls with a
// hardware number, and generic_handle_irq.
#include <zorva/irqdesc.h>
#include <zorva/irqdomain.h>
#include <zorva/slab.h>
#include <zorva/radix-tree.h>
#include <zorva/bitmap.h>
#include <zorva/cpumask.h>
#include <zorva/panic.h>
#include <zorva/percpu.h>
#include <zorva/topology.h>
#include <zorva/mmzone.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/printk.h>
#include <zorva/start.h>
#include <zorva/kernel_stat.h>
#include <asm/irq.h>
#include "internals.h"

extern "C" {
unsigned int nr_irqs = NR_IRQS;
struct cpumask *default_irq_affinity;
}

namespace {

unsigned long allocated_irqs[BITS_TO_LONGS(IRQ_BITMAP_BITS)];
RADIX_TREE(irq_desc_tree, GFP_KERNEL);
DEFINE_MUTEX(sparse_irq_lock);
struct lockdep_class_key irq_desc_lock_class;

// The architecture's count of preallocated interrupts (none here).
constexpr unsigned int kArchPreallocated = 0;

struct sparse_guard {
	sparse_guard() { mutex_lock(&sparse_irq_lock); }
	~sparse_guard() { mutex_unlock(&sparse_irq_lock); }
	sparse_guard(const sparse_guard &) = delete;
	sparse_guard &operator=(const sparse_guard &) = delete;
};

void free_masks(struct irq_desc *desc)
{
	free_cpumask_var(desc->irq_common_data.affinity);
	free_cpumask_var(desc->irq_common_data.effective_affinity);
}

// The kobject's release frees what the descriptor owns and the record.
void irq_kobj_release(struct kobject *kobj)
{
	struct irq_desc *desc = container_of(kobj, struct irq_desc, kobj);

	free_masks(desc);
	free_cpumask_var(desc->enabled_cpus);
	free_percpu(desc->kstat_irqs);
	kfree(desc);
}

const struct ktype irq_kobj_type = {
	.release = irq_kobj_release,
	.sysfs_ops = &irq_sysfs_ops,
	.default_attrs = irq_sysfs_attrs,
};

void desc_set_defaults(unsigned int irq, struct irq_desc *desc, int node, const struct cpumask *affinity,
                       struct module *owner)
{
	desc->irq_common_data.handler_data = nullptr;
	desc->irq_common_data.msi_desc = nullptr;
	desc->irq_data.common = &desc->irq_common_data;
	desc->irq_data.irq = irq;
	desc->irq_data.chip = &no_irq_chip;
	desc->irq_data.chip_data = nullptr;
	desc->irq_common_data.state = IRQ_STATE_DISABLED | IRQ_STATE_MASKED;
	desc->irq_common_data.node = (u32)node;
	desc->status &= ~IRQ_STATUS_MODIFIABLE;
	desc->handle_irq = handle_bad_irq;
	desc->depth = 1;
	desc->irq_count = 0;
	desc->irqs_unhandled = 0;
	desc->name = nullptr;
	desc->owner = owner;
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		*per_cpu_ptr(desc->kstat_irqs, cpu) = 0;
	cpumask_copy(desc->irq_common_data.affinity, affinity ? affinity : default_irq_affinity);
}

struct irq_desc *alloc_desc(unsigned int irq, int node, u32 flags, const struct cpumask *affinity,
                            struct module *owner)
{
	auto *desc = (struct irq_desc *)kzalloc_node(sizeof(struct irq_desc), GFP_KERNEL, node);
	if (!desc)
		return nullptr;
	desc->kstat_irqs = alloc_percpu(u32);
	if (!desc->kstat_irqs)
		goto err_desc;
	if (!zalloc_cpumask_var_node(&desc->irq_common_data.affinity, GFP_KERNEL, node))
		goto err_kstat;
	if (!zalloc_cpumask_var_node(&desc->irq_common_data.effective_affinity, GFP_KERNEL, node)) {
		free_cpumask_var(desc->irq_common_data.affinity);
		goto err_kstat;
	}

	__raw_spin_lock_init(&desc->lock, "&desc->lock", &irq_desc_lock_class);
	mutex_init(&desc->request_mutex);
	// The RCU head starts zeroed: idle.
	desc_set_defaults(irq, desc, node, affinity, owner);
	desc->irq_common_data.state |= flags;
	kobject_init(&desc->kobj, &irq_kobj_type);
	return desc;

err_kstat:
	free_percpu(desc->kstat_irqs);
err_desc:
	kfree(desc);
	return nullptr;
}

// After a grace period no reader that found the descriptor with interrupts
// or preemption off can still use it.
void delayed_free_desc(struct rcu_head *rhp)
{
	struct irq_desc *desc = container_of(rhp, struct irq_desc, rcu);
	kobject_put(&desc->kobj);
}

void free_desc(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);

	if (!desc)
		return;
	irq_proc_unregister(irq, desc);
	irq_sysfs_del(desc);
	radix_tree_delete(&irq_desc_tree, irq);
	call_rcu_sched(&desc->rcu, delayed_free_desc);
}

int alloc_descs(unsigned int start, unsigned int cnt, int node, const struct cpumask *affinity,
                struct module *owner)
{
	u32 flags = 0;
	unsigned int i;

	if (affinity) {
		for (i = 0; i < cnt; i++)
			if (cpumask_empty(&affinity[i]))
				return -EINVAL;
		flags = IRQ_STATE_MANAGED;
	}

	for (i = 0; i < cnt; i++) {
		const struct cpumask *mask = nullptr;
		int desc_node = node;

		if (affinity) {
			mask = &affinity[i];
			desc_node = cpu_to_node((int)cpumask_first(mask));
		}
		struct irq_desc *desc = alloc_desc(start + i, desc_node, flags, mask, owner);
		if (!desc)
			goto err;
		if (radix_tree_insert(&irq_desc_tree, start + i, desc)) {
			irq_kobj_release(&desc->kobj);
			goto err;
		}
		irq_sysfs_add(start + i, desc);
	}
	bitmap_set(allocated_irqs, start, cnt);
	return (int)start;

err:
	// Undo in reverse order; nobody can have found these yet, but the free
	// still goes through the grace period like every other.
	while (i-- > 0)
		free_desc(start + i);
	return -ENOMEM;
}

} // namespace

extern "C" {

struct irq_desc *irq_to_desc(unsigned int irq)
{
	return (struct irq_desc *)radix_tree_lookup(&irq_desc_tree, irq);
}

int generic_handle_irq(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);

	if (!desc)
		return -EINVAL;
	generic_handle_irq_desc(desc);
	return 0;
}

int irq_domain_handle_hwirq(struct irq_domain *domain, unsigned int hwirq, bool lookup, struct pt_regs *regs)
{
	struct pt_regs *old_regs = set_irq_regs(regs);
	unsigned int irq = hwirq;
	int ret = 0;

	hardirq_enter();
	if (lookup)
		irq = irq_find_mapping(domain, hwirq);
	// Number 0 is never a valid interrupt: it is what a missing mapping
	// reads as.
	if (unlikely(!irq || irq >= nr_irqs || generic_handle_irq(irq))) {
		bad_irq_count++;
		ret = -EINVAL;
	}
	hardirq_exit();
	set_irq_regs(old_regs);
	return ret;
}

int __irq_alloc_descs(int irq, unsigned int from, unsigned int cnt, int node, struct module *owner,
                      const struct cpumask *affinity)
{
	unsigned long start;

	if (!cnt)
		return -EINVAL;
	if (irq >= 0) {
		if (from > (unsigned int)irq)
			return -EINVAL;
		from = (unsigned int)irq;
	}

	sparse_guard guard;
	start = bitmap_find_next_zero_area(allocated_irqs, IRQ_BITMAP_BITS, from, cnt, 0);
	// The search answers past the end when no run fits.
	if (irq >= 0 && start != (unsigned long)irq)
		return (unsigned long)irq + cnt > IRQ_BITMAP_BITS ? -ENOMEM : -EEXIST;
	if (start + cnt > IRQ_BITMAP_BITS)
		return -ENOMEM;
	// A managed request with an empty mask fails before nr_irqs moves.
	if (affinity)
		for (unsigned int i = 0; i < cnt; i++)
			if (cpumask_empty(&affinity[i]))
				return -EINVAL;
	unsigned int old_nr = nr_irqs;
	if (start + cnt > nr_irqs)
		nr_irqs = (unsigned int)(start + cnt);
	int ret = alloc_descs((unsigned int)start, cnt, node, affinity, owner);
	if (ret < 0)
		nr_irqs = old_nr;
	return ret;
}

void irq_free_descs(unsigned int from, unsigned int cnt)
{
	// (Compared without the sum, which a huge count would wrap.)
	if (from >= nr_irqs || cnt > nr_irqs - from)
		return;

	sparse_guard guard;
	for (unsigned int i = 0; i < cnt; i++)
		free_desc(from + i);
	bitmap_clear(allocated_irqs, from, cnt);
}

unsigned int irq_next_allocated(unsigned int offset)
{
	if (offset >= nr_irqs)
		return nr_irqs;
	return (unsigned int)find_next_bit(allocated_irqs, nr_irqs, offset);
}

void irq_sparse_mutex_lock(void) { mutex_lock(&sparse_irq_lock); }
void irq_sparse_mutex_unlock(void) { mutex_unlock(&sparse_irq_lock); }

// The lock is taken here and released in irq_desc_put_locked: a pairing
// the lock analysis cannot follow.
__no_lock_analysis struct irq_desc *irq_desc_get_locked(unsigned int irq, unsigned long *flags, bool bus,
                                                        unsigned int check)
{
	struct irq_desc *desc = irq_to_desc(irq);

	if (!desc)
		return nullptr;
	if (check & IRQ_GET_DESC_CHECK_GLOBAL) {
		bool want_percpu = (check & IRQ_GET_DESC_CHECK_PERCPU) == IRQ_GET_DESC_CHECK_PERCPU;
		if (want_percpu != irq_settings_is_percpu_devid(desc))
			return nullptr;
	}
	if (bus)
		chip_bus_lock(desc);
	raw_spin_lock_irqsave(&desc->lock, *flags);
	return desc;
}

__no_lock_analysis void irq_desc_put_locked(struct irq_desc *desc, unsigned long flags, bool bus)
{
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	if (bus)
		chip_bus_sync_unlock(desc);
}

unsigned int irq_cpu_count(unsigned int irq, int cpu)
{
	struct irq_desc *desc = irq_to_desc(irq);

	if (!desc || !desc->kstat_irqs || cpu < 0 || (unsigned int)cpu >= nr_cpu_ids)
		return 0;
	return READ_ONCE(*per_cpu_ptr(desc->kstat_irqs, cpu));
}

unsigned int irq_total_count(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);
	unsigned int sum = 0;
	int cpu;

	if (!desc || !desc->kstat_irqs)
		return 0;
	for_each_possible_cpu(cpu)
		sum += READ_ONCE(*per_cpu_ptr(desc->kstat_irqs, cpu));
	return sum;
}

unsigned int irq_count_usr(unsigned int irq)
{
	sparse_guard guard;
	return irq_total_count(irq);
}

void irq_count_desc_this_cpu(struct irq_desc *desc)
{
	(*this_cpu_ptr(desc->kstat_irqs))++;
	__this_cpu_inc(kstat_cpu_irqs_sum);
}

void irq_count_this_cpu(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);

	if (desc)
		irq_count_desc_this_cpu(desc);
}

int irq_mark_percpu_devid_partitioned(unsigned int irq, const struct cpumask *partition)
{
	struct irq_desc *desc = irq_to_desc(irq);

	if (!desc || desc->enabled_cpus)
		return -EINVAL;
	if (!zalloc_cpumask_var(&desc->enabled_cpus, GFP_KERNEL))
		return -ENOMEM;
	desc->cpu_partition = partition ? partition : cpu_possible_mask;
	irq_modify_status(irq, 0, IRQ_NOAUTOEN | IRQ_PER_CPU | IRQ_NOTHREAD | IRQ_NOPROBE |
	                              IRQ_PERCPU_DEVICE_IDS);
	return 0;
}

int irq_mark_percpu_devid(unsigned int irq) { return irq_mark_percpu_devid_partitioned(irq, nullptr); }

int irq_read_percpu_devid_partition(unsigned int irq, struct cpumask *out)
{
	struct irq_desc *desc = irq_to_desc(irq);

	if (!desc || !desc->cpu_partition)
		return -EINVAL;
	if (out)
		cpumask_copy(out, desc->cpu_partition);
	return 0;
}

// "irqaffinity=": the default mask always keeps the boot CPU.
int __init irq_affinity_option(char *str)
{
	if (!default_irq_affinity)
		boot_cpumask_alloc(&default_irq_affinity);
	cpumask_clear(default_irq_affinity);
	bitmap_parselist(str, cpumask_bits(default_irq_affinity), (int)nr_cpumask_bits);
	cpumask_set_cpu(smp_processor_id(), default_irq_affinity);
	return 1;
}

void __init irq_desc_early_setup(void)
{
	int node = 0;
	unsigned int count = kArchPreallocated;

	for_each_online_node(node)
		break;
	if (node >= MAX_NUMNODES)
		node = 0;

	// The slab allocator works by now; "irqaffinity=" may have made the
	// mask earlier, from boot memory.
	if (!default_irq_affinity && !zalloc_cpumask_var(&default_irq_affinity, GFP_NOWAIT))
		panic("irq: no memory for the default affinity mask");
	if (cpumask_empty(default_irq_affinity))
		cpumask_setall(default_irq_affinity);

	printk(KERN_INFO "NR_IRQS: %d, nr_irqs: %d, preallocated irqs: %d\n", NR_IRQS, nr_irqs, count);

	if (WARN_ON(nr_irqs > IRQ_BITMAP_BITS))
		nr_irqs = IRQ_BITMAP_BITS;
	if (WARN_ON(count > IRQ_BITMAP_BITS))
		count = IRQ_BITMAP_BITS;
	if (count > nr_irqs)
		nr_irqs = count;

	for (unsigned int i = 0; i < count; i++) {
		struct irq_desc *desc = alloc_desc(i, node, 0, nullptr, nullptr);
		if (!desc)
			break;
		bitmap_set(allocated_irqs, i, 1);
		radix_tree_insert(&irq_desc_tree, i, desc);
	}
}

}

__setup("irqaffinity=", irq_affinity_option);
