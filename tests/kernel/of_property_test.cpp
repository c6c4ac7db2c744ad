// Typed property readers, the port/endpoint graph and the firmware-node
// operations, on tests/kernel/dts/property.dts.
#include "of_fixture.h"
#include <zorva/kernel.h>

namespace {

// ---- Integers ----

void variable_arrays_and_sizes(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_property);
	struct dt_node *v = dt("/values");
	u32 cells[4] = {};
	struct {
		const char *prop;
		size_t min, max;
		int result;
	} cases[] = {
		{"three-cells", 2, 0, 2},  // exactly min
		{"three-cells", 2, 4, 3},  // all, within bounds
		{"three-cells", 4, 0, -EOVERFLOW},
		{"three-cells", 1, 2, -EOVERFLOW},
		{"nosuch", 1, 0, -EINVAL},
		{"flag", 1, 0, -EOVERFLOW},
		{"odd", 2, 0, -EOVERFLOW},  // 5 bytes are less than two cells
	};
	for (const auto &c : cases) {
		int rc = of_property_read_variable_u32_array(v, c.prop, cells, c.min, c.max);
		if (rc != c.result)
			ktest_fail(t, __FILE__, __LINE__, "%s %zu..%zu: %d", c.prop, c.min, c.max, rc);
	}
	KT_EXPECT_EQ(t, of_property_read_variable_u32_array(v, "three-cells", cells, 1, 3), 3);
	KT_EXPECT(t, cells[0] == 1 && cells[1] == 2 && cells[2] == 3);

	u8 bytes[4];
	KT_EXPECT_EQ(t, of_property_read_variable_u8_array(v, "bytes", bytes, 1, 4), 3);
	KT_EXPECT(t, bytes[0] == 0x11 && bytes[2] == 0x33);
	u16 halves[2];
	KT_EXPECT_EQ(t, of_property_read_variable_u16_array(v, "halves", halves, 2, 0), 2);
	KT_EXPECT(t, halves[0] == 0x1234 && halves[1] == 0x5678);
	u64 wide[2];
	KT_EXPECT_EQ(t, of_property_read_variable_u64_array(v, "wide", wide, 1, 2), 2);
	KT_EXPECT_EQ(t, wide[1], 0x99aabbccddeeff00ULL);

	u64 one64;
	KT_EXPECT_EQ(t, of_property_read_u64(v, "wide", &one64), 0);
	KT_EXPECT_EQ(t, one64, 0x1122334455667788ULL);
	KT_EXPECT_EQ(t, of_property_read_u64(v, "odd", &one64), -EOVERFLOW);
	u32 cell;
	KT_EXPECT_EQ(t, of_property_read_u32_index(v, "three-cells", 2, &cell), 0);
	KT_EXPECT_EQ(t, cell, 3);
	KT_EXPECT_EQ(t, of_property_read_u32_index(v, "three-cells", 3, &cell), -EOVERFLOW);
	KT_EXPECT_EQ(t, of_property_read_u64_index(v, "wide", 1, &one64), 0);
	KT_EXPECT_EQ(t, one64, 0x99aabbccddeeff00ULL);
	KT_EXPECT_EQ(t, of_property_read_u64_index(v, "wide", 2, &one64), -EOVERFLOW);

	KT_EXPECT_EQ(t, of_property_count_elems_of_size(v, "three-cells", 4), 3);
	KT_EXPECT_EQ(t, of_property_count_elems_of_size(v, "three-cells", 3), 4);
	KT_EXPECT_EQ(t, of_property_count_elems_of_size(v, "nosuch", 4), -EINVAL);
	KT_EXPECT_EQ(t, of_property_count_elems_of_size(v, "flag", 4), 0);
	ktest_log::start();
	KT_EXPECT_EQ(t, of_property_count_elems_of_size(v, "odd", 4), -EINVAL);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("OF: size of odd in node "));
	KT_EXPECT(t, ktest_log::contains(" is not a multiple of 4"));
}

void cell_walk_stops_at_partial_cells(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_property);
	struct dt_node *v = dt("/values");
	u32 value = 0, sum = 0;
	int n = 0;
	const struct dt_property *prop = of_find_property(v, "three-cells", nullptr);
	for (const __be32 *p = of_prop_next_u32(prop, nullptr, &value); p;
	     p = of_prop_next_u32(prop, p, &value), n++)
		sum += value;
	KT_EXPECT_EQ(t, n, 3);
	KT_EXPECT_EQ(t, sum, 6);
	// Five bytes: one whole cell, then nothing.
	prop = of_find_property(v, "odd", nullptr);
	const __be32 *p = of_prop_next_u32(prop, nullptr, &value);
	KT_EXPECT(t, p && value == 1);
	KT_EXPECT(t, of_prop_next_u32(prop, p, &value) == nullptr);
	KT_EXPECT(t, of_prop_next_u32(of_find_property(v, "flag", nullptr), nullptr, &value) == nullptr);
	KT_EXPECT(t, of_prop_next_u32(nullptr, nullptr, &value) == nullptr);
}

KTEST_SUITE(of_property_int, "of_property.int",
	KTEST_CASE(variable_arrays_and_sizes),
	KTEST_CASE(cell_walk_stops_at_partial_cells));

// ---- Strings ----

void strings_and_lists(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_property);
	struct dt_node *v = dt("/values");
	const char *s = nullptr;
	KT_EXPECT_EQ(t, of_property_read_string(v, "one-string", &s), 0);
	KT_EXPECT_STREQ(t, s, "hello");
	KT_EXPECT_EQ(t, of_property_read_string(v, "unterminated", &s), -EILSEQ);
	KT_EXPECT_EQ(t, of_property_read_string(v, "flag", &s), -EILSEQ);
	KT_EXPECT_EQ(t, of_property_read_string(v, "nosuch", &s), -EINVAL);

	const char *out[3] = {};
	struct {
		const char *prop;
		bool with_out;
		size_t size;
		int skip;
		int result;
		const char *first;  // out[0] after the call, when results are stored
	} cases[] = {
		{"strings", true, 1, 1, 1, "b"},
		{"strings", true, 3, 0, 3, "a"},
		{"strings", true, 3, 3, -ENODATA, nullptr},
		{"strings", false, 0, 0, 3, nullptr},
		{"strings", false, 0, 1, 2, nullptr},
		{"bad-list", false, 0, 0, -EILSEQ, nullptr},
		{"bad-list", true, 1, 0, 1, "a"},  // stops before the bad string
		{"nosuch", false, 0, 0, -EINVAL, nullptr},
		{"nul-only", true, 1, 0, 1, ""},
	};
	for (const auto &c : cases) {
		out[0] = nullptr;
		int rc = of_property_read_string_helper(v, c.prop, c.with_out ? out : nullptr, c.size,
		                                        c.skip);
		if (rc != c.result || (c.first && !same_text(out[0], c.first)))
			ktest_fail(t, __FILE__, __LINE__, "%s size %zu skip %d: %d \"%s\"", c.prop, c.size,
			           c.skip, rc, out[0] ? out[0] : "(none)");
	}

	// Exact comparison, unlike node names.
	KT_EXPECT_EQ(t, of_property_match_string(v, "strings", "c"), 2);
	KT_EXPECT_EQ(t, of_property_match_string(v, "strings", "B"), -ENODATA);
	KT_EXPECT_EQ(t, of_property_match_string(v, "bad-list", "zz"), -EILSEQ);
	KT_EXPECT_EQ(t, of_property_match_string(v, "nosuch", "a"), -EINVAL);

	const struct dt_property *prop = of_find_property(v, "strings", nullptr);
	char joined[8] = "";
	for (const char *p = of_prop_next_string(prop, nullptr); p; p = of_prop_next_string(prop, p))
		strlcat(joined, p, sizeof(joined));
	KT_EXPECT_STREQ(t, joined, "abc");
	// A trailing string without terminator is not handed out.
	prop = of_find_property(v, "bad-list", nullptr);
	const char *p = of_prop_next_string(prop, nullptr);
	KT_EXPECT(t, same_text(p, "a") && of_prop_next_string(prop, p) == nullptr);
	KT_EXPECT(t, of_prop_next_string(of_find_property(v, "flag", nullptr), nullptr) == nullptr);
}

KTEST_SUITE(of_property_string, "of_property.string",
	KTEST_CASE(strings_and_lists));

// ---- The graph ----

void graph_walk(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_property);
	struct dt_node *dev = dt("/graph-device");
	const char *seen[4] = {};
	int n = 0;
	struct dt_node *ep;
	for_each_endpoint_of_node(dev, ep)
		if (n < 4)
			seen[n++] = ep->full_name;
	// Ports in order ("PORT" counts, "not-a-port" does not).
	KT_EXPECT_EQ(t, n, 3);
	KT_EXPECT(t, same_text(seen[0], "/graph-device/ports/port@0/endpoint@0"));
	KT_EXPECT(t, same_text(seen[1], "/graph-device/ports/port@0/endpoint@1"));
	KT_EXPECT(t, same_text(seen[2], "/graph-device/ports/PORT@1/endpoint"));
	KT_EXPECT_EQ(t, of_graph_get_endpoint_count(dev), 3);

	// Port from the port's "reg", id from the endpoint's; 0 when absent.
	struct dt_endpoint e;
	KT_EXPECT_EQ(t, of_graph_parse_endpoint(dt("/graph-device/ports/PORT@1/endpoint"), &e), 0);
	KT_EXPECT(t, e.port == 1 && e.id == 0);
	KT_EXPECT_EQ(t, of_graph_parse_endpoint(dt("/sensor/port/endpoint"), &e), 0);
	KT_EXPECT(t, e.port == 0 && e.id == 0);

	KT_EXPECT(t, of_graph_get_port_by_id(dev, 1) == dt("/graph-device/ports/PORT@1"));
	KT_EXPECT(t, of_graph_get_port_by_id(dev, 7) == nullptr);
	KT_EXPECT(t, of_graph_get_endpoint_by_regs(dev, 0, 1) == dt("/graph-device/ports/port@0/endpoint@1"));
	KT_EXPECT(t, of_graph_get_endpoint_by_regs(dev, 1, -1) == dt("/graph-device/ports/PORT@1/endpoint"));
	KT_EXPECT(t, of_graph_get_endpoint_by_regs(dev, 2, -1) == nullptr);

	// Remote ends: through "ports" up to the device.
	struct dt_node *ep00 = dt("/graph-device/ports/port@0/endpoint@0");
	KT_EXPECT(t, of_graph_get_remote_endpoint(ep00) == dt("/sensor/port/endpoint"));
	KT_EXPECT(t, of_graph_get_remote_port(ep00) == dt("/sensor/port"));
	KT_EXPECT(t, of_graph_get_remote_port_parent(ep00) == dt("/sensor"));
	KT_EXPECT(t, of_graph_get_port_parent(ep00) == dev);
	KT_EXPECT(t, of_graph_get_remote_port_parent(dt("/sensor/port/endpoint")) == dev);
	KT_EXPECT(t, of_graph_get_remote_node(dev, 0, 0) == dt("/sensor"));
	// The remote device is disabled; no endpoint (3, 0); no remote at all.
	KT_EXPECT(t, of_graph_get_remote_node(dev, 0, 1) == nullptr);
	KT_EXPECT(t, of_graph_get_remote_node(dev, 3, 0) == nullptr);
	KT_EXPECT(t, of_graph_get_remote_node(dt("/sensor2"), 0, 0) == nullptr);

	ktest_log::start();
	KT_EXPECT(t, of_graph_get_next_endpoint(dt("/values"), nullptr) == nullptr);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("OF: graph: no port node found in "));
}

KTEST_SUITE(of_property_graph, "of_property.graph",
	KTEST_CASE(graph_walk));

// ---- Firmware-node operations ----

void fwnode_operations(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_property);
	const struct fwnode_ops *ops = &of_fwnode_ops;
	struct dt_node *v = dt("/values"), *fw = dt("/fw");
	struct fwnode_handle *hv = of_fwnode_handle(v), *hfw = of_fwnode_handle(fw);

	// Conversion: only handles whose table is the device tree's.
	struct fwnode_handle foreign = {nullptr, nullptr};
	KT_EXPECT(t, to_of_node(hv) == v);
	KT_EXPECT(t, to_of_node(&foreign) == nullptr);
	KT_EXPECT(t, to_of_node((struct fwnode_handle *)ERR_PTR(-EINVAL)) == nullptr);
	KT_EXPECT(t, to_of_node(nullptr) == nullptr);

	KT_EXPECT(t, ops->get(hv) == hv);
	ops->put(hv);
	KT_EXPECT(t, ops->device_is_available(hv));
	KT_EXPECT(t, !ops->device_is_available(of_fwnode_handle(dt("/fw/child-off"))));
	KT_EXPECT(t, ops->property_present(hv, "flag"));
	KT_EXPECT(t, !ops->property_present(hv, "nosuch"));
	KT_EXPECT(t, !ops->property_present(&foreign, "flag"));

	// Element sizes 1, 2, 4 and 8 read exactly the count; others are -6;
	// without a buffer, the element count.
	u32 cells[3];
	u64 wide[2];
	KT_EXPECT_EQ(t, ops->property_read_int_array(hv, "three-cells", 4, cells, 2), 0);
	KT_EXPECT_EQ(t, cells[1], 2);
	KT_EXPECT_EQ(t, ops->property_read_int_array(hv, "three-cells", 4, cells, 4), -EOVERFLOW);
	KT_EXPECT_EQ(t, ops->property_read_int_array(hv, "wide", 8, wide, 2), 0);
	KT_EXPECT_EQ(t, ops->property_read_int_array(hv, "three-cells", 3, cells, 1), -ENXIO);
	KT_EXPECT_EQ(t, ops->property_read_int_array(hv, "three-cells", 3, nullptr, 0), 4);
	KT_EXPECT_EQ(t, ops->property_read_int_array(hv, "three-cells", 4, nullptr, 0), 3);
	const char *strs[2];
	KT_EXPECT_EQ(t, ops->property_read_string_array(hv, "strings", nullptr, 0), 3);
	KT_EXPECT_EQ(t, ops->property_read_string_array(hv, "strings", strs, 2), 2);
	KT_EXPECT(t, same_text(strs[1], "b"));

	// Children: only available ones; names ignore case.
	KT_EXPECT(t, ops->get_parent(hfw) == of_fwnode_handle(of_root));
	struct fwnode_handle *c = ops->get_next_child_node(hfw, nullptr);
	int children = 0;
	for (; c; c = ops->get_next_child_node(hfw, c))
		children++;
	KT_EXPECT_EQ(t, children, 4);  // provider, wide-provider, child-a, Child-B
	KT_EXPECT(t, ops->get_named_child_node(hfw, "child-b") == of_fwnode_handle(dt("/fw/Child-B")));
	KT_EXPECT(t, ops->get_named_child_node(hfw, "child-off") == nullptr);

	// References: with a count property, or a fixed count; 8 arguments kept.
	struct fwnode_reference_info ref;
	KT_EXPECT_EQ(t, ops->get_reference_args(hfw, "refs", "#things-cells", 0, 0, &ref), 0);
	KT_EXPECT(t, ref.fwnode == of_fwnode_handle(dt("/fw/provider")) && ref.nargs == 2 &&
	             ref.args[0] == 7 && ref.args[1] == 8 && ref.args[2] == 0);
	KT_EXPECT_EQ(t, ops->get_reference_args(hfw, "refs", "#things-cells", 0, 1, &ref), 0);
	KT_EXPECT(t, ref.nargs == FWNODE_REFERENCE_MAX_ARGS && ref.args[7] == 8);
	KT_EXPECT_EQ(t, ops->get_reference_args(hfw, "plain-refs", nullptr, 0, 1, &ref), 0);
	KT_EXPECT(t, ref.fwnode == of_fwnode_handle(dt("/fw/wide-provider")) && ref.nargs == 0);
	KT_EXPECT_EQ(t, ops->get_reference_args(hfw, "plain-refs", nullptr, 0, 1, nullptr), 0);
	KT_EXPECT_EQ(t, ops->get_reference_args(hfw, "plain-refs", nullptr, 0, 2, &ref), -ENOENT);

	// The graph through handles.
	struct fwnode_handle *dev = of_fwnode_handle(dt("/graph-device"));
	struct fwnode_handle *ep = ops->graph_get_next_endpoint(dev, nullptr);
	KT_EXPECT(t, ep == of_fwnode_handle(dt("/graph-device/ports/port@0/endpoint@0")));
	KT_EXPECT(t, ops->graph_get_remote_endpoint(ep) == of_fwnode_handle(dt("/sensor/port/endpoint")));
	struct fwnode_handle *port = of_fwnode_handle(dt("/graph-device/ports/PORT@1"));
	KT_EXPECT(t, ops->graph_get_port_parent(port) == dev);
	KT_EXPECT(t, ops->graph_get_port_parent(of_fwnode_handle(dt("/sensor/port"))) ==
	             of_fwnode_handle(dt("/sensor")));
	struct fwnode_endpoint_info info = {99, 99, nullptr};
	struct fwnode_handle *ep1 = of_fwnode_handle(dt("/graph-device/ports/port@0/endpoint@1"));
	KT_EXPECT_EQ(t, ops->graph_parse_endpoint(ep1, &info), 0);
	KT_EXPECT(t, info.port == 0 && info.id == 1 && info.local_fwnode == ep1);
}

KTEST_SUITE(of_property_fwnode, "of_property.fwnode",
	KTEST_CASE(fwnode_operations));

} // namespace
