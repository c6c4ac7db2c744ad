// Finding the GICv3 in the device tree: the distributor and the
// redistributor regions are mapped and handed to the driver core, the
// per-CPU partitions of PPIs that the tree declares under "ppi-partitions"
// are built, and the virtualization information (maintenance interrupt,
// virtual CPU interface window, GICv4 capability) is recorded for the
// hypervisor. Boot-time code only.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/slab.h>
#include <zorva/of.h>
#include <zorva/of_address.h>
#include <zorva/of_irq.h>
#include <zorva/irq.h>
#include <zorva/irqdomain.h>
#include <zorva/arm_gic.h>
#include <asm/io.h>
#include <asm/smp.h>
#include "irq-gic-v3.h"
#include "irq-partition-percpu.h"

namespace {

struct gic_virt_info gicv3_virt_info;

void *reg(void *base, unsigned long offset) { return (char *)base + offset; }

bool gic_dist_present(void *dist_base)
{
	u32 arch = GIC_PIDR2_ARCH(readl_relaxed(reg(dist_base, GICD_PIDR2)));
	return arch == 3 || arch == 4;
}

// The logical CPU of a device-tree CPU node: its "reg" is an MPIDR
// affinity value of #address-cells cells. -1 when it names no possible CPU.
int cpu_of_node(struct dt_node *cpu_node)
{
	int len = 0;
	const __be32 *cells = (const __be32 *)of_get_property(cpu_node, "reg", &len);
	int ac = of_n_addr_cells(cpu_node);
	if (!cells || ac < 1 || ac > 2 || len < ac * 4)
		return -1;
	u64 hwid = of_read_number(cells, ac);
	if (hwid & ~MPIDR_HWID_MASK)
		return -1;
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		if (cpu_hwid_map[cpu] == hwid)
			return (int)cpu;
	return -1;
}

void gic_of_setup_virt_info(struct dt_node *node)
{
	gicv3_virt_info.type = GIC_V3;
	unsigned int irq = irq_of_parse_and_map(node, 0);
	if (!irq)
		return;
	gicv3_virt_info.maint_irq = (int)irq;

	// After the distributor, the redistributor regions, GICC and GICH.
	u32 gicv_idx;
	if (of_property_read_u32(node, "#redistributor-regions", &gicv_idx))
		gicv_idx = 1;
	gicv_idx += 3;
	struct resource r;
	if (!of_address_to_resource(node, (int)gicv_idx, &r))
		gicv3_virt_info.vcpu = r;
	gicv3_virt_info.has_v4 = gicv3_data.rdists.has_vlpis;
	gic_virt_info_set(&gicv3_virt_info);
}

} // namespace

extern "C" {

void gicv3_ppi_partitions_populate(struct dt_node *gic_node)
{
	struct dt_node *parts_node = of_get_child_by_name(gic_node, "ppi-partitions");
	if (!parts_node)
		return;

	int nr_parts = 0;
	struct dt_node *child_part;
	for_each_child_of_node(parts_node, child_part)
		nr_parts++;
	if (!nr_parts)
		goto out_put_node;

	{
		struct ppi_partition_affinity *parts =
		    (struct ppi_partition_affinity *)kzalloc(sizeof(*parts) * nr_parts, GFP_KERNEL);
		if (WARN_ON(!parts))
			goto out_put_node;

		int part_idx = 0;
		for_each_child_of_node(parts_node, child_part) {
			struct ppi_partition_affinity *part = &parts[part_idx];
			part->partition_id = of_fwnode_handle(child_part);
			pr_info("GICv3: GIC: PPI partition %s[%d] { ", child_part->name, part_idx);

			int n = of_property_count_elems_of_size(child_part, "affinity", sizeof(u32));
			WARN_ON(n <= 0);
			for (int i = 0; i < n; i++) {
				u32 cpu_phandle;
				if (WARN_ON(of_property_read_u32_index(child_part, "affinity", (u32)i, &cpu_phandle)))
					continue;
				struct dt_node *cpu_node = of_find_node_by_phandle(cpu_phandle);
				if (WARN_ON(!cpu_node))
					continue;
				int cpu = cpu_of_node(cpu_node);
				if (WARN_ON(cpu < 0)) {
					of_node_put(cpu_node);
					continue;
				}
				pr_cont("%pOF[%d] ", cpu_node, cpu);
				cpumask_set_cpu((unsigned int)cpu, &part->mask);
				of_node_put(cpu_node);
			}
			pr_cont("}\n");
			part_idx++;
		}

		for (u32 ppi = 0; ppi < ARRAY_SIZE(gicv3_data.ppi_descs); ppi++) {
			struct fw_interrupt_spec ppi_fwspec = {};
			ppi_fwspec.fwnode = gicv3_data.fwnode;
			ppi_fwspec.param_count = 3;
			ppi_fwspec.param[0] = 1;
			ppi_fwspec.param[1] = ppi;
			ppi_fwspec.param[2] = IRQ_TYPE_NONE;
			unsigned int irq = irq_create_fwspec_mapping(&ppi_fwspec);
			if (WARN_ON(!irq))
				continue;
			struct ppi_partition_desc *desc = ppi_partition_desc_create(
			    gicv3_data.fwnode, parts, nr_parts, (int)irq, &gicv3_partition_domain_ops);
			if (WARN_ON(!desc))
				continue;
			gicv3_data.ppi_descs[ppi] = desc;
		}
	}

out_put_node:
	of_node_put(parts_node);
}

int gicv3_of_probe(struct dt_node *node, struct dt_node *parent)
{
	void *dist_base = of_iomap(node, 0);
	if (!dist_base) {
		pr_err("GICv3: %pOF: unable to map gic dist registers\n", node);
		return -ENXIO;
	}

	int err;
	u32 nr_redist_regions;
	u64 redist_stride;
	struct gicv3_rdist_region *rdist_regs = nullptr;

	if (!gic_dist_present(dist_base)) {
		pr_err("GICv3: %pOF: no distributor detected, giving up\n", node);
		err = -ENODEV;
		goto out_unmap_dist;
	}

	if (of_property_read_u32(node, "#redistributor-regions", &nr_redist_regions))
		nr_redist_regions = 1;
	rdist_regs = (struct gicv3_rdist_region *)kzalloc(sizeof(*rdist_regs) * nr_redist_regions, GFP_KERNEL);
	if (!rdist_regs) {
		err = -ENOMEM;
		goto out_unmap_dist;
	}
	for (u32 i = 0; i < nr_redist_regions; i++) {
		struct resource res;
		int ret = of_address_to_resource(node, 1 + (int)i, &res);
		rdist_regs[i].redist_base = ret ? nullptr : of_iomap(node, 1 + (int)i);
		if (!rdist_regs[i].redist_base) {
			pr_err("GICv3: %pOF: couldn't map region %d\n", node, (int)i);
			err = -ENODEV;
			goto out_unmap_rdist;
		}
		rdist_regs[i].phys_base = res.start;
	}

	if (of_property_read_u64(node, "redistributor-stride", &redist_stride))
		redist_stride = 0;

	err = gicv3_init_bases(dist_base, rdist_regs, nr_redist_regions, redist_stride, of_fwnode_handle(node));
	if (err)
		goto out_unmap_rdist;

	gicv3_ppi_partitions_populate(node);
	if (static_key_enabled(&gicv3_split_eoi))
		gic_of_setup_virt_info(node);
	return 0;

out_unmap_rdist:
	for (u32 i = 0; i < nr_redist_regions; i++)
		if (rdist_regs[i].redist_base)
			__iounmap(rdist_regs[i].redist_base);
	kfree(rdist_regs);
out_unmap_dist:
	__iounmap(dist_base);
	return err;
}

}
