// NUMA topology from the device tree: "numa-node-id" on CPU, memory and
// device nodes, and the "numa-distance-map-v1" distance matrix.
#define pr_fmt(fmt) "OF: NUMA: " fmt

#include <zorva/of_numa.h>
#include <zorva/of.h>
#include <zorva/of_address.h>
#include <zorva/ioport.h>
#include <zorva/printk.h>
#include <zorva/errno.h>
#include <zorva/string.h>
#include <asm/numa.h>

namespace {

// 0 with the node id, -EINVAL when the node has none, another error when it
// has one that is not a cell.
int read_nid(const struct dt_node *np, u32 *nid)
{
	return of_property_read_u32_index(np, "numa-node-id", 0, nid);
}

void __init parse_cpus(void)
{
	struct dt_node *cpus = of_find_node_by_path("/cpus");
	if (!cpus)
		return;
	struct dt_node *np = nullptr;
	while ((np = of_get_next_child(cpus, np))) {
		u32 nid;
		if (!np->type || strcasecmp(np->type, "cpu") || read_nid(np, &nid))
			continue;
		pr_debug("CPU on %u\n", nid);
		if (nid >= MAX_NUMNODES)
			pr_warn("Node id %u exceeds maximum value\n", nid);
		else
			node_set((int)nid, &numa_nodes_parsed);
	}
	of_node_put(cpus);
}

int __init parse_memory(void)
{
	struct dt_node *np = nullptr;
	while ((np = of_find_node_by_type(np, "memory"))) {
		u32 nid;
		int r = read_nid(np, &nid);
		if (r == -EINVAL && !of_find_property(np, "numa-node-id", nullptr))
			continue;
		if (!r && nid >= MAX_NUMNODES) {
			pr_warn("Node id %u exceeds maximum value\n", nid);
			r = -EINVAL;
		}
		bool added = false;
		struct resource rsrc;
		for (int i = 0; !r && !of_address_to_resource(np, i, &rsrc); i++) {
			r = arm64_numa_add_memory_block((int)nid, rsrc.start, rsrc.end + 1);
			added = !r;
		}
		if (!added || r) {
			of_node_put(np);
			pr_err("bad property in memory node\n");
			return r ? r : -EINVAL;
		}
	}
	return 0;
}

void __init of_numa_parse_distance_map_v1(struct dt_node *map)
{
	pr_info("parsing numa-distance-map-v1\n");
	int len;
	const __be32 *matrix = (const __be32 *)of_get_property(map, "distance-matrix", &len);
	if (!matrix) {
		pr_err("No distance-matrix property in distance-map\n");
		return;
	}
	if (len <= 0 || len % 4) {
		pr_err("Invalid distance-matrix\n");
		return;
	}
	// A trailing incomplete triple is ignored.
	for (int i = 0; i + 3 <= len / 4; i += 3) {
		u32 a = of_cell(&matrix[i]), b = of_cell(&matrix[i + 1]);
		u32 distance = of_cell(&matrix[i + 2]);
		arm64_numa_set_node_distance((int)a, (int)b, (int)distance);
		pr_debug("distance[node%d -> node%d] = %d\n", (int)a, (int)b, (int)distance);
		if (b > a)
			arm64_numa_set_node_distance((int)b, (int)a, (int)distance);
	}
}

} // namespace

extern "C" {

int of_node_to_nid(struct dt_node *np)
{
	struct dt_node *node = of_node_get(np);
	int r = -EINVAL;
	u32 nid = 0;
	while (node) {
		r = read_nid(node, &nid);
		// Only a missing property passes the question to the parent.
		if (r != -EINVAL || of_find_property(node, "numa-node-id", nullptr))
			break;
		node = of_get_next_parent(node);
	}
	if (node && r)
		pr_warn("Invalid \"numa-node-id\" property in node %s\n", node->name);
	of_node_put(node);
	if (r || nid >= MAX_NUMNODES || !node_isset((int)nid, &node_possible_map))
		return -1;
	return (int)nid;
}

int __init of_numa_boot_parse(void)
{
	parse_cpus();
	int r = parse_memory();
	if (r)
		return r;
	struct dt_node *map = of_find_compatible_node(nullptr, nullptr, "numa-distance-map-v1");
	if (map) {
		of_numa_parse_distance_map_v1(map);
		of_node_put(map);
	}
	return 0;
}

}
