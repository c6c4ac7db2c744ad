// The interrupt descriptors in sysfs: /sys/kernel/irq/<n> with the
// read-only files "per_cpu_count", "chip_name", "hwirq", "type", "name" and
// "actions". The base directory is made by a post-core initcall; before it
// exists descriptors get no directory.
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/irqdomain.h>
#include <zorva/kobject.h>
#include <zorva/sysfs.h>
#include <zorva/sprintf.h>
#include <zorva/cpumask.h>
#include <zorva/percpu.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/printk.h>
#include "internals.h"

namespace {

constexpr size_t kBufSize = 65536; // one page

struct kobject *irq_kobj_base;

using show_fn = ssize_t (*)(struct irq_desc *desc, char *buf);

struct irq_sysfs_attr {
	struct attribute attr;
	show_fn show;
};

ssize_t per_cpu_count_show(struct irq_desc *desc, char *buf)
{
	ssize_t ret = 0;
	const char *sep = "";
	unsigned int cpu;

	for_each_possible_cpu(cpu) {
		ret += scnprintf(buf + ret, kBufSize - (size_t)ret, "%s%u", sep, *per_cpu_ptr(desc->kstat_irqs, cpu));
		sep = ",";
	}
	ret += scnprintf(buf + ret, kBufSize - (size_t)ret, "\n");
	return ret;
}

ssize_t chip_name_show(struct irq_desc *desc, char *buf)
{
	ssize_t ret = 0;

	raw_spin_lock_irq(&desc->lock);
	if (desc->irq_data.chip && desc->irq_data.chip->name)
		ret = scnprintf(buf, kBufSize, "%s\n", desc->irq_data.chip->name);
	raw_spin_unlock_irq(&desc->lock);
	return ret;
}

ssize_t hwirq_show(struct irq_desc *desc, char *buf)
{
	ssize_t ret = 0;

	raw_spin_lock_irq(&desc->lock);
	if (desc->irq_data.domain)
		ret = scnprintf(buf, kBufSize, "%d\n", (int)desc->irq_data.hwirq);
	raw_spin_unlock_irq(&desc->lock);
	return ret;
}

ssize_t type_show(struct irq_desc *desc, char *buf)
{
	raw_spin_lock_irq(&desc->lock);
	bool level = desc_state_test(desc, IRQ_STATE_LEVEL);
	raw_spin_unlock_irq(&desc->lock);
	return scnprintf(buf, kBufSize, "%s\n", level ? "level" : "edge");
}

ssize_t name_show(struct irq_desc *desc, char *buf)
{
	ssize_t ret = 0;

	raw_spin_lock_irq(&desc->lock);
	if (desc->name)
		ret = scnprintf(buf, kBufSize, "%s\n", desc->name);
	raw_spin_unlock_irq(&desc->lock);
	return ret;
}

ssize_t actions_show(struct irq_desc *desc, char *buf)
{
	ssize_t ret = 0;
	const char *sep = "";

	raw_spin_lock_irq(&desc->lock);
	for (struct irq_action *action = desc->action; action; action = action->next) {
		ret += scnprintf(buf + ret, kBufSize - (size_t)ret, "%s%s", sep, action->name);
		sep = ",";
	}
	raw_spin_unlock_irq(&desc->lock);
	if (ret)
		ret += scnprintf(buf + ret, kBufSize - (size_t)ret, "\n");
	return ret;
}

irq_sysfs_attr attr_per_cpu_count = {{"per_cpu_count", 0444}, per_cpu_count_show};
irq_sysfs_attr attr_chip_name = {{"chip_name", 0444}, chip_name_show};
irq_sysfs_attr attr_hwirq = {{"hwirq", 0444}, hwirq_show};
irq_sysfs_attr attr_type = {{"type", 0444}, type_show};
irq_sysfs_attr attr_name = {{"name", 0444}, name_show};
irq_sysfs_attr attr_actions = {{"actions", 0444}, actions_show};

ssize_t irq_attr_show(struct kobject *kobj, struct attribute *attr, char *buf)
{
	struct irq_desc *desc = container_of(kobj, struct irq_desc, kobj);
	return container_of(attr, struct irq_sysfs_attr, attr)->show(desc, buf);
}

} // namespace

extern "C" {

struct attribute *irq_sysfs_attrs[] = {&attr_per_cpu_count.attr, &attr_chip_name.attr, &attr_hwirq.attr,
                                       &attr_type.attr,          &attr_name.attr,      &attr_actions.attr,
                                       nullptr};
const struct sysfs_attr_ops irq_sysfs_ops = {.show = irq_attr_show, .store = nullptr};

void irq_sysfs_add(unsigned int irq, struct irq_desc *desc)
{
	if (irq_kobj_base && kobject_add(&desc->kobj, irq_kobj_base, "%d", irq))
		printk(KERN_WARNING "Failed to add kobject for irq %d\n", (int)irq);
}

void irq_sysfs_del(struct irq_desc *desc)
{
	if (irq_kobj_base)
		kobject_del(&desc->kobj);
}

int __init irq_sysfs_setup(void)
{
	struct irq_desc *desc;
	unsigned int irq;

	irq_sparse_mutex_lock();
	irq_kobj_base = kobject_create_and_add("irq", kernel_kobj);
	if (!irq_kobj_base) {
		irq_sparse_mutex_unlock();
		return -ENOMEM;
	}
	for_each_irq_desc(irq, desc)
		irq_sysfs_add(irq, desc);
	irq_sparse_mutex_unlock();
	return 0;
}

}

postcore_initcall(irq_sysfs_setup);
