// The platform MSI front end of each ITS: devices that are not PCI
// devices (a device whose "msi-parent" names the ITS) get their vectors as
// events of the DeviceID the device tree gives them. An MSI domain for
// platform devices is created over every ITS domain at the early initcall
// level.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/log2.h>
#include <zorva/init.h>
#include <zorva/device.h>
#include <zorva/of.h>
#include <zorva/irqdomain.h>
#include <zorva/msi.h>
#include <zorva/platform_msi.h>
#include "irq-gic-v3-its.h"

namespace {

// The DeviceID of the device's "msi-parent" entry that names this domain's
// node: that entry must carry exactly one argument. A list that ends
// without such an entry gives the reader's error.
int of_pmsi_get_dev_id(struct irq_domain *domain, struct device *dev, u32 *dev_id)
{
	struct dt_node *msi_node = to_of_node(domain->fwnode);
	for (int index = 0;; index++) {
		struct dt_phandle_args args;
		int ret = of_parse_phandle_with_args(dev->of_node, "msi-parent", "#msi-cells", index, &args);
		if (ret)
			return ret;
		bool ours = args.node == msi_node;
		of_node_put(args.node);
		if (!ours)
			continue;
		if (WARN_ON(args.args_count != 1))
			return -EINVAL;
		*dev_id = args.args[0];
		return 0;
	}
}

constinit struct irq_chip its_pmsi_irq_chip = [] {
	struct irq_chip c = {};
	c.name = "ITS-pMSI";
	return c;
}();

} // namespace

extern "C" {

int its_pmsi_prepare(struct irq_domain *domain, struct device *dev, int nvec, struct msi_alloc_arg *info)
{
	u32 dev_id;
	// Devices without a device-tree node take their DeviceID from the
	// ACPI tables, which come with ACPI.
	if (!dev->of_node)
		return -ENODEV;
	int ret = of_pmsi_get_dev_id(domain, dev, &dev_id);
	if (ret)
		return ret;

	struct msi_domain_spec *its_info = msi_domain_info_get(domain->parent);
	info->scratchpad[0] = dev_id;
	// Platform devices may allocate in several batches: room for 32 at least.
	nvec = max(32, (int)roundup_pow_of_two((unsigned long)nvec));
	return its_info->ops->prepare(domain->parent, dev, nvec, info);
}

}

namespace {

constinit struct msi_domain_callbacks its_pmsi_ops = [] {
	struct msi_domain_callbacks o = {};
	o.prepare = its_pmsi_prepare;
	return o;
}();

constinit struct msi_domain_spec its_pmsi_domain_info = [] {
	struct msi_domain_spec i = {};
	i.flags = MSI_DEFAULT_CALLBACKS | MSI_DEFAULT_CHIP_OPS;
	i.ops = &its_pmsi_ops;
	i.chip = &its_pmsi_irq_chip;
	return i;
}();

int its_pmsi_init(void)
{
	struct dt_node *np = nullptr;
	while ((np = of_find_compatible_node(np, nullptr, "arm,gic-v3-its"))) {
		if (!of_find_property(np, "msi-controller", nullptr))
			continue;
		struct fw_interrupt_spec spec = {};
		spec.fwnode = of_fwnode_handle(np);
		struct irq_domain *parent = irq_find_matching_fwspec(&spec, DOMAIN_BUS_NEXUS);
		if (!parent || !msi_domain_info_get(parent)) {
			pr_err("%s: unable to locate ITS domain\n", np->full_name);
			continue;
		}
		if (!platform_msi_domain_create(of_fwnode_handle(np), &its_pmsi_domain_info, parent)) {
			pr_err("%s: unable to create platform domain\n", np->full_name);
			continue;
		}
		pr_info("Platform MSI: %s domain created\n", np->full_name);
	}
	return 0;
}

} // namespace

early_initcall(its_pmsi_init);
