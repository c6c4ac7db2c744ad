// NUMA topology from the device tree.
#include "of_fixture.h"
#include "memblock_sandbox.h"
#include <zorva/of_numa.h>
#include <zorva/topology.h>
#include <asm/numa.h>

extern "C" const char ktest_dtb_numa[];

namespace {

// The NUMA set-up's records emptied for one test and put back afterwards:
// the memory regions are the sandbox's 1 GiB at 0x40000000 without nodes,
// nodes 0 and 1 are possible, and the distances between them come back.
struct NumaSandbox {
	MemblockSandbox memory;
	nodemask_t parsed = numa_nodes_parsed, possible = node_possible_map;
	int d01 = __node_distance(0, 1), d10 = __node_distance(1, 0);
	NumaSandbox()
	{
		numa_nodes_parsed = {};
		node_possible_map = {{3UL}};
	}
	~NumaSandbox()
	{
		arm64_numa_set_node_distance(0, 1, d01);
		arm64_numa_set_node_distance(1, 0, d10);
		numa_nodes_parsed = parsed;
		node_possible_map = possible;
	}
};

int node_of(phys_addr_t addr)
{
	unsigned long s, e;
	return memblock_pfn_node(PHYS_PFN(addr), &s, &e);
}

void node_ids_of_devices(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_numa);
	NumaSandbox numa;
	static const struct {
		const char *path;
		int nid;
	} cases[] = {
		{"/soc/bus/dev", 1}, // from the grandparent
		{"/soc/bus/far", -1}, // above the node limit
		{"/soc/bus/bad", -1}, // not a cell
		{"/memory@60000000", -1}, // no ancestor has one
		{"/cpus/cpu@0", 0},
	};
	ktest_log::start();
	for (auto &c : cases)
		KT_EXPECT_EQ(t, of_node_to_nid(dt(c.path)), c.nid);
	ktest_log::stop();
	KT_EXPECT_EQ(t, ktest_log::count("OF: NUMA: Invalid \"numa-node-id\" property in node bad"), 1);
	// Node 1 not possible: none.
	node_possible_map = {{1UL}};
	KT_EXPECT_EQ(t, of_node_to_nid(dt("/soc/bus/dev")), -1);
}

void boot_parse(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_numa);
	NumaSandbox numa;
	ktest_log::start();
	KT_EXPECT_EQ(t, of_numa_boot_parse(), 0);
	ktest_log::stop();
	// CPUs (device type compared ignoring case); 70 is refused.
	KT_EXPECT_EQ(t, numa_nodes_parsed.bits[0], 3UL);
	KT_EXPECT(t, ktest_log::contains("OF: NUMA: Node id 70 exceeds maximum value"));
	// Memory: every range of a node, end exclusive; the node without an id
	// is left out.
	const struct { phys_addr_t addr; int nid; } blocks[] = {
		{0x40000000, 0}, {0x40ff0000, 0}, {0x41000000, MAX_NUMNODES}, {0x48000000, 0},
		{0x48ff0000, 0}, {0x49000000, MAX_NUMNODES}, {0x50000000, 1}, {0x50ff0000, 1},
		{0x51000000, MAX_NUMNODES}, {0x60000000, MAX_NUMNODES}};
	for (auto &b : blocks)
		if (node_of(b.addr) != b.nid)
			ktest_fail(t, __FILE__, __LINE__, "%llx on node %d, not %d", b.addr, node_of(b.addr), b.nid);
	// <0 1 20> is set both ways, <1 0 30> one way, the seventh cell ignored.
	KT_EXPECT(t, ktest_log::contains("OF: NUMA: parsing numa-distance-map-v1"));
	KT_EXPECT_EQ(t, __node_distance(0, 1), 20);
	KT_EXPECT_EQ(t, __node_distance(1, 0), 30);
}

// Changes one property of the test tree's node in place for a test.
struct PropPatch {
	struct dt_property *prop;
	int length;
	void *value;
	PropPatch(const char *path, const char *name, int length, void *value)
	    : prop(of_find_property(dt(path), name, nullptr)), length(prop ? prop->length : 0),
	      value(prop ? prop->value : nullptr)
	{
		if (prop) {
			prop->length = length;
			prop->value = value;
		}
	}
	~PropPatch()
	{
		if (prop) {
			prop->length = length;
			prop->value = value;
		}
	}
};

void bad_memory_and_distance_map(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_numa);
	{
		NumaSandbox numa;
		// A memory node with an id whose "reg" cannot be read.
		PropPatch reg("/memory@50000000", "reg", 3, const_cast<char *>("abc"));
		ktest_log::start();
		KT_EXPECT_EQ(t, of_numa_boot_parse(), -EINVAL);
		ktest_log::stop();
		KT_EXPECT(t, reg.prop && ktest_log::contains("OF: NUMA: bad property in memory node"));
		// The distance map is not reached.
		KT_EXPECT(t, !ktest_log::contains("parsing numa-distance-map-v1"));
	}
	{
		NumaSandbox numa;
		PropPatch matrix("/distance-map", "distance-matrix", 6, const_cast<char *>("abcdef"));
		ktest_log::start();
		KT_EXPECT_EQ(t, of_numa_boot_parse(), 0);
		ktest_log::stop();
		KT_EXPECT(t, ktest_log::contains("OF: NUMA: Invalid distance-matrix"));
		KT_EXPECT_EQ(t, __node_distance(1, 0), 20);
	}
	{
		NumaSandbox numa;
		PropPatch matrix("/distance-map", "distance-matrix", 6, nullptr);
		char *name = matrix.prop->name;
		matrix.prop->name = const_cast<char *>("gone"); // the property is gone by name
		ktest_log::start();
		KT_EXPECT_EQ(t, of_numa_boot_parse(), 0);
		ktest_log::stop();
		matrix.prop->name = name;
		KT_EXPECT(t, ktest_log::contains("OF: NUMA: No distance-matrix property in distance-map"));
	}
}

} // namespace

KTEST_SUITE(of_numa, "of_numa",
	KTEST_CASE(node_ids_of_devices),
	KTEST_CASE(boot_parse),
	KTEST_CASE(bad_memory_and_distance_map));
