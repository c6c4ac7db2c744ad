// NUMA set-up: the nodes described by the firmware (ACPI SRAT and SLIT, or
// the device tree), or one fake node; the node of every memory region and
// CPU, the node-distance table, each node's data record and CPU mask; and
// the distance and CPU-mask queries.
#define pr_fmt(fmt) "NUMA: " fmt

#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/cpumask.h>
#include <zorva/topology.h>
#include <zorva/percpu.h>
#include <zorva/panic.h>
#include <asm/sysreg.h>
#include <zorva/memblock.h>
#include <zorva/mmzone.h>
#include <zorva/acpi.h>
#include <zorva/of_numa.h>
#include <asm/numa.h>
#include <asm/smp.h>
#include "internal.h"
#include "../../../mm/internal.h"

extern "C" {

// Filled in when the per-CPU areas are laid out; until then every CPU
// would share the first copy, which is safe while only the boot CPU runs.
unsigned long __per_cpu_offset[CONFIG_NR_CPUS];

nodemask_t numa_nodes_parsed;
bool numa_off;
}

namespace {

// nodes x nodes distances, row by row; count 0 while there is none.
u8 *numa_distance;
int numa_distance_cnt;

// The node of each CPU as the firmware gave it, before the per-CPU areas
// exist; and each CPU's own node (the per-CPU value).
int cpu_early_node[CONFIG_NR_CPUS];
int cpu_node[CONFIG_NR_CPUS];
// The CPUs of each node.
cpumask_var_t node_to_cpumask_map[MAX_NUMNODES];

const struct cpumask empty_cpumask = {};

int __init numa_parse_early_param(char *opt)
{
	if (!opt)
		return -EINVAL;
	if (!strncmp(opt, "off", 3))
		numa_off = true;
	return 0;
}
early_param("numa", numa_parse_early_param);

void __init numa_free_distance(void)
{
	if (!numa_distance)
		return;
	size_t size = (size_t)numa_distance_cnt * numa_distance_cnt;
	memblock_free(__pa(numa_distance), size);
	numa_distance_cnt = 0;
	numa_distance = nullptr;
}

int __init numa_alloc_distance(void)
{
	size_t size = (size_t)nr_node_ids * nr_node_ids;
	phys_addr_t phys = memblock_locate_free(0, PFN_PHYS(max_pfn), size, PAGE_SIZE);
	if (WARN_ON(!phys))
		return -ENOMEM;
	memblock_reserve(phys, size);

	numa_distance = (u8 *)__va(phys);
	numa_distance_cnt = (int)nr_node_ids;
	for (int i = 0; i < numa_distance_cnt; i++)
		for (int j = 0; j < numa_distance_cnt; j++)
			numa_distance[i * numa_distance_cnt + j] = i == j ? LOCAL_DISTANCE : REMOTE_DISTANCE;
	pr_debug("Initialized distance table, cnt=%d\n", numa_distance_cnt);
	return 0;
}

void __init node_pfn_range(int nid, unsigned long *start_pfn, unsigned long *end_pfn)
{
	unsigned long start = ~0UL, end = 0, s, e;
	int i;
	for_each_memblock_pfn_range(i, nid, &s, &e, nullptr) {
		start = min(start, s);
		end = max(end, e);
	}
	*start_pfn = start == ~0UL ? 0 : start;
	*end_pfn = end;
}

void __init setup_node_data(int nid, unsigned long start_pfn, unsigned long end_pfn)
{
	const size_t size = ALIGN(sizeof(pg_data_t), 128);

	if (start_pfn >= end_pfn)
		pr_info("Initmem setup node %d [<memory-less node>]\n", nid);

	phys_addr_t phys = memblock_alloc_try_node(size, 128, nid);
	pr_info("NODE_DATA [mem %#010Lx-%#010Lx]\n", phys, phys + size - 1);
	unsigned long s, e;
	int tnid = memblock_pfn_node(PHYS_PFN(phys), &s, &e);
	if (tnid != nid)
		pr_info("NODE_DATA(%d) on node %d\n", nid, tnid);

	auto *pgdat = (pg_data_t *)__va(phys);
	memset(pgdat, 0, sizeof(*pgdat));
	pgdat->node_id = nid;
	pgdat->node_start_pfn = start_pfn;
	pgdat->node_spanned_pages = end_pfn - start_pfn;
	node_data[nid] = pgdat;
}

int __init numa_register_nodes(void)
{
	for (unsigned long i = 0; i < memblock.memory.cnt; i++) {
		const struct memblock_area *r = &memblock.memory.regions[i];
		if (r->nid < 0 || r->nid >= MAX_NUMNODES) {
			pr_warn("Warning: invalid memblk node %d [mem %#010Lx-%#010Lx]\n", r->nid, r->base,
			        r->base + r->size - 1);
			return -EINVAL;
		}
	}
	for (int nid = 0; nid < MAX_NUMNODES; nid++) {
		if (!node_isset(nid, &numa_nodes_parsed))
			continue;
		unsigned long start_pfn, end_pfn;
		node_pfn_range(nid, &start_pfn, &end_pfn);
		setup_node_data(nid, start_pfn, end_pfn);
		node_set_state(nid, N_ONLINE);
	}
	nr_online_nodes = (unsigned int)__builtin_popcountl(node_states[N_ONLINE].bits[0]);
	return 0;
}

void __init setup_node_to_cpumask_map(void)
{
	// Room for every CPU the build allows: the CPU count is not known yet.
	for (unsigned int nid = 0; nid < nr_node_ids; nid++)
		node_to_cpumask_map[nid] = (cpumask_var_t)memblock_virt_alloc_try_nid(
			sizeof(struct cpumask), 0, 0, BOOTMEM_ALLOC_ACCESSIBLE, NUMA_NO_NODE);
	pr_debug("Node to cpumask map for %u nodes\n", nr_node_ids);
}

// The fake set-up: all memory on node 0.
int __init arm64_numa_fake_init(void)
{
	if (numa_off)
		pr_info("NUMA disabled\n");
	pr_info("Faking a node at [mem %#018Lx-%#018Lx]\n", 0ULL, PFN_PHYS(max_pfn) - 1);
	for (unsigned long i = 0; i < memblock.memory.cnt; i++) {
		const struct memblock_area *r = &memblock.memory.regions[i];
		int ret = arm64_numa_add_memory_block(0, r->base, r->base + r->size);
		if (ret) {
			pr_err("NUMA init failed\n");
			return ret;
		}
	}
	numa_off = true;
	return 0;
}

int __init arm64_dt_numa_setup(void) { return of_numa_boot_parse(); }

} // namespace

extern "C" {

int __init arm64_numa_run(int (*init_func)(void))
{
	numa_nodes_parsed = {};
	node_possible_map = {};
	node_states[N_ONLINE] = {};
	numa_free_distance();

	int ret = numa_alloc_distance();
	if (ret < 0)
		return ret;
	ret = init_func();
	if (ret < 0)
		return ret;
	if (!numa_nodes_parsed.bits[0]) {
		pr_info("No NUMA configuration found\n");
		return -EINVAL;
	}
	ret = numa_register_nodes();
	if (ret < 0)
		return ret;

	node_possible_map = numa_nodes_parsed;
	if (nr_node_ids == MAX_NUMNODES)
		nr_node_ids_setup();
	setup_node_to_cpumask_map();
	return 0;
}

void __init arm64_numa_setup(void)
{
	if (!numa_off) {
		if (!acpi_disabled && !arm64_numa_run(arm64_acpi_numa_setup))
			return;
		if (acpi_disabled && !arm64_numa_run(arm64_dt_numa_setup))
			return;
	}
	arm64_numa_run(arm64_numa_fake_init);
}

int __init arm64_numa_add_memory_block(int nid, u64 start, u64 end)
{
	int ret = memblock_assign_node(start, end - start, &memblock.memory, nid);
	if (ret < 0) {
		pr_err("memblock [0x%llx - 0x%llx] failed to add on node %d\n", start, end - 1, nid);
		return ret;
	}
	node_set(nid, &numa_nodes_parsed);
	return ret;
}

void __init arm64_numa_set_node_distance(int from, int to, int distance)
{
	if (!numa_distance) {
		static bool said;
		if (!said) {
			said = true;
			pr_warn("Warning: distance table not allocated yet\n");
		}
		return;
	}
	if (from >= numa_distance_cnt || to >= numa_distance_cnt || from < 0 || to < 0) {
		static bool said;
		if (!said) {
			said = true;
			pr_warn("Warning: node ids are out of bound, from=%d to=%d distance=%d\n", from, to,
			        distance);
		}
		return;
	}
	if ((u8)distance != distance || (from == to && distance != LOCAL_DISTANCE)) {
		static bool said;
		if (!said) {
			said = true;
			pr_warn("Warning: invalid distance parameter, from=%d to=%d distance=%d\n", from, to,
			        distance);
		}
		return;
	}
	numa_distance[from * numa_distance_cnt + to] = (u8)distance;
}

int __node_distance(int from, int to)
{
	// Negative nodes (NUMA_NO_NODE) have no row either.
	if (from < 0 || to < 0 || from >= numa_distance_cnt || to >= numa_distance_cnt)
		return from == to ? LOCAL_DISTANCE : REMOTE_DISTANCE;
	return numa_distance[from * numa_distance_cnt + to];
}

const struct cpumask *cpumask_of_node(int node)
{
	if (WARN_ON(node < 0 || node >= (int)nr_node_ids))
		return &empty_cpumask;
	if (WARN_ON(!node_to_cpumask_map[node]))
		return cpu_online_mask;
	return node_to_cpumask_map[node];
}

void set_cpu_numa_node(int cpu, int node) { cpu_node[cpu] = node; }
int cpu_to_node(int cpu) { return cpu_node[cpu]; }
int early_cpu_to_node(int cpu) { return cpu_early_node[cpu]; }

void __init arm64_numa_map_cpu_to_node(int cpu, int nid)
{
	if (nid < 0 || nid >= MAX_NUMNODES || numa_off)
		nid = 0;
	cpu_early_node[cpu] = nid;
	// The boot CPU is online already: its node is asked for at once.
	if (!cpu)
		set_cpu_numa_node(cpu, nid);
}

// The node the firmware gave a CPU becomes its node, and the CPU joins the
// node's mask.
void arm64_numa_store_cpu_info(int cpu)
{
	int nid = cpu_early_node[cpu];
	set_cpu_numa_node(cpu, nid);
	if (nid >= 0 && nid < (int)nr_node_ids && node_to_cpumask_map[nid])
		cpumask_set_cpu((unsigned int)cpu, node_to_cpumask_map[nid]);
}

int arm64_pcpu_cpu_distance(unsigned int from, unsigned int to)
{
	return __node_distance(early_cpu_to_node((int)from), early_cpu_to_node((int)to));
}

}

namespace {

// Boot memory for a group of per-CPU units, on the CPU's node, anywhere
// above the start of RAM.
void *__init pcpu_boot_alloc(unsigned int cpu, size_t size, size_t align)
{
	return memblock_virt_alloc_try_nid_nopanic(size, align, (phys_addr_t)memstart_addr,
	                                           BOOTMEM_ALLOC_ACCESSIBLE, early_cpu_to_node((int)cpu));
}

void __init pcpu_boot_free(void *ptr, size_t size) { __memblock_free_early(__pa(ptr), size); }

} // namespace

extern "C" {

void __init arm64_setup_percpu_areas(void)
{
	int rc = pcpu_first_chunk_embed(PERCPU_MODULE_RESERVE, PERCPU_DYNAMIC_RESERVE, PCPU_ATOM_SIZE,
	                                arm64_pcpu_cpu_distance, pcpu_boot_alloc, pcpu_boot_free);
	if (rc < 0)
		panic("Failed to initialize percpu areas.");
	unsigned long delta = (unsigned long)pcpu_base_addr - (unsigned long)__per_cpu_start;
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		__per_cpu_offset[cpu] = delta + pcpu_unit_offsets[cpu];
		per_cpu(cpu_number, cpu) = cpu;
	}
	// The boot CPU works on its own area from here on.
	write_sysreg(per_cpu_offset(0), tpidr_el1);
}

}
