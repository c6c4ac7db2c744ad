// NUMA topology from the device tree.
#include "of_fixture.h"
#include <zorva/of_numa.h>
#include <asm/numa.h>

extern "C" const char ktest_dtb_numa[];

namespace {

// The NUMA set-up's records emptied for one test and put back afterwards;
// nodes 0 and 1 are possible meanwhile.
struct NumaSandbox {
	struct numa_pending_calls calls = numa_pending_calls;
	nodemask_t parsed = numa_nodes_parsed, possible = node_possible_map;
	NumaSandbox()
	{
		numa_pending_calls = {};
		numa_nodes_parsed = {};
		node_possible_map = {{3UL}};
	}
	~NumaSandbox()
	{
		numa_pending_calls = calls;
		numa_nodes_parsed = parsed;
		node_possible_map = possible;
	}
};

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
	auto &c = numa_pending_calls;
	KT_EXPECT_EQ(t, c.nr_blocks, 3U);
	const struct { int nid; u64 start, end; } blocks[] = {
		{0, 0x40000000, 0x41000000}, {0, 0x48000000, 0x49000000}, {1, 0x50000000, 0x51000000}};
	for (unsigned i = 0; i < 3 && i < c.nr_blocks; i++) {
		KT_EXPECT_EQ(t, c.blocks[i].nid, blocks[i].nid);
		KT_EXPECT_EQ(t, c.blocks[i].start, blocks[i].start);
		KT_EXPECT_EQ(t, c.blocks[i].end, blocks[i].end);
	}
	// <0 1 20> is set both ways, <1 0 30> one way, the seventh cell ignored.
	KT_EXPECT(t, ktest_log::contains("OF: NUMA: parsing numa-distance-map-v1"));
	KT_EXPECT_EQ(t, c.nr_distances, 3U);
	const struct { int from, to, d; } dist[] = {{0, 1, 20}, {1, 0, 20}, {1, 0, 30}};
	for (unsigned i = 0; i < 3 && i < c.nr_distances; i++) {
		KT_EXPECT_EQ(t, c.distances[i].from, dist[i].from);
		KT_EXPECT_EQ(t, c.distances[i].to, dist[i].to);
		KT_EXPECT_EQ(t, c.distances[i].distance, dist[i].d);
	}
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
		KT_EXPECT_EQ(t, numa_pending_calls.nr_distances, 0U);
	}
	{
		NumaSandbox numa;
		PropPatch matrix("/distance-map", "distance-matrix", 6, const_cast<char *>("abcdef"));
		ktest_log::start();
		KT_EXPECT_EQ(t, of_numa_boot_parse(), 0);
		ktest_log::stop();
		KT_EXPECT(t, ktest_log::contains("OF: NUMA: Invalid distance-matrix"));
		KT_EXPECT_EQ(t, numa_pending_calls.nr_distances, 0U);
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
