// NUMA from ACPI: the SRAT's GICC affinity entries make the nodes of the
// CPUs. The memory-affinity entries and the SLIT are parsed by the ACPI
// support, which calls back into the NUMA set-up.
#define pr_fmt(fmt) "ACPI: NUMA: " fmt

#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/cpumask.h>
#include <zorva/acpi.h>
#include <asm/numa.h>
#include <asm/smp.h>

namespace {

// The node of each CPU from the SRAT's GICC affinity entries.
int acpi_early_node_map[CONFIG_NR_CPUS] = {[0 ... CONFIG_NR_CPUS - 1] = NUMA_NO_NODE};

u32 le32_at(const u8 *p) { return p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

// SRAT subtable type 3: type, length, proximity domain (u32 at 2), processor
// UID (u32 at 6), flags (u32 at 10, bit 0 enabled), clock domain (u32 at 14).
constexpr u8 kGiccAffinity = 3;
constexpr u8 kGiccAffinityLength = 18;
constexpr u32 kGiccEnabled = 1;
// The ACPI table header before the SRAT's entries.
constexpr u32 kSratHeaderLength = 48;

} // namespace

extern "C" {

int arm64_acpi_numa_get_nid(int cpu) { return acpi_early_node_map[cpu]; }

void __init arm64_acpi_numa_gicc_affinity(const u8 *entry)
{
	if (srat_disabled())
		return;
	// The fields are read only from a whole entry.
	if (entry[1] < kGiccAffinityLength) {
		pr_err("SRAT: Invalid SRAT header length: %d\n", entry[1]);
		bad_srat();
		return;
	}
	if (!(le32_at(entry + 10) & kGiccEnabled))
		return;
	int pxm = (int)le32_at(entry + 2);
	int node = acpi_map_pxm_to_node(pxm);
	if (node == NUMA_NO_NODE || node >= MAX_NUMNODES) {
		pr_err("SRAT: Too many proximity domains %d\n", pxm);
		bad_srat();
		return;
	}
	node_set(node, &numa_nodes_parsed);
}

int __init arm64_acpi_numa_setup(void)
{
	int ret = acpi_numa_init();
	if (ret) {
		pr_info("Failed to initialise from firmware\n");
		return ret;
	}
	return srat_disabled() ? -EINVAL : 0;
}

void __init arm64_acpi_map_cpus_to_nodes(void)
{
	struct acpi_table_header *table;
	if (acpi_get_table("SRAT", 0, &table))
		return;
	const u8 *base = (const u8 *)table;
	u32 length = le32_at(base + 4);
	for (u32 off = kSratHeaderLength; off + 2 <= length;) {
		const u8 *entry = base + off;
		if (entry[1] < 2 || entry[1] > length - off)
			break;
		off += entry[1];
		if (entry[0] != kGiccAffinity || entry[1] < kGiccAffinityLength ||
		    !(le32_at(entry + 10) & kGiccEnabled))
			continue;
		u32 uid = le32_at(entry + 6);
		int pxm = (int)le32_at(entry + 2);
		for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++) {
			u32 cpu_uid;
			if (!arm64_acpi_cpu_madt_uid((int)cpu, &cpu_uid) || cpu_uid != uid)
				continue;
			int node = acpi_map_pxm_to_node(pxm);
			acpi_early_node_map[cpu] = node;
			pr_info("SRAT: PXM %d -> MPIDR 0x%llx -> Node %d\n", pxm, cpu_hwid_map[cpu], node);
			break;
		}
	}
	acpi_put_table(table);
}

}
