// Device-tree interrupts over a hand-written tree: a node's interrupts
// relative to its parent, "interrupts-extended" before "interrupts", the
// walk through interrupt-map nexus nodes (masks, disabled parents, chains,
// truncated maps, a missing unit address), parent chains that loop, the
// deferral while the controller has no domain, and the set-up order of the
// controllers at boot.
#include "ktest.h"
#include "of_fixture.h"
#include <zorva/of_irq.h>

extern "C" const char ktest_dtb_irq[];

namespace {

struct parsed {
	int ret;
	const char *node;
	int count;
	u32 args[3];
};

parsed parse(const char *path, int index)
{
	struct dt_phandle_args out = {};
	parsed p = {};
	p.ret = of_irq_parse_one(dt(path), index, &out);
	if (!p.ret) {
		p.node = out.node ? out.node->full_name : "(none)";
		p.count = out.args_count;
		for (int i = 0; i < 3 && i < out.args_count; i++)
			p.args[i] = out.args[i];
		of_node_put(out.node);
	}
	return p;
}

void expect(struct ktest *t, const char *path, int index, parsed want)
{
	parsed got = parse(path, index);
	KT_EXPECT_EQ(t, got.ret, want.ret);
	if (got.ret || want.ret)
		return;
	KT_EXPECT_STREQ(t, got.node, want.node);
	KT_EXPECT_EQ(t, got.count, want.count);
	for (int i = 0; i < want.count; i++)
		KT_EXPECT_EQ(t, got.args[i], want.args[i]);
}

// Entries of "interrupts" relative to the parent's cell count; the entry
// past the end is the cell read's error; "interrupts-extended" wins.
void interrupts_and_extended(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_irq);
	expect(t, "/dev-a@100", 0, {0, "/intc@1000", 3, {0, 5, 4}});
	expect(t, "/dev-a@100", 1, {0, "/intc@1000", 3, {0, 6, 4}});
	KT_EXPECT(t, parse("/dev-a@100", 2).ret < 0);
	expect(t, "/dev-ext@200", 0, {0, "/intc@2000", 2, {7, 1}});
	KT_EXPECT_EQ(t, parse("/no-parent@300", 0).ret, -EINVAL);
	KT_EXPECT_EQ(t, of_irq_entry_count(dt("/dev-a@100")), 2);
	// Parents that lead round in a circle end the walk instead of spinning.
	KT_EXPECT(t, of_irq_find_parent(dt("/loop-a@400")) == nullptr);
	KT_EXPECT_EQ(t, parse("/loop-a@400", 0).ret, -EINVAL);
}

// interrupt-map: the mask keeps the device and pin (function 2 matches the
// entry of function 0); a disabled parent never matches; a missing unit
// address, an unmatched key, a cut-short map; a chain of two nexus nodes
// keyed on the first one's parent unit address.
void nexus_translation(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_irq);
	expect(t, "/pci@10000000/dev@1,2", 0, {0, "/intc@1000", 3, {0, 11, 4}});
	KT_EXPECT_EQ(t, parse("/pci@10000000/dev@2,0", 0).ret, -EINVAL);
	KT_EXPECT_EQ(t, parse("/pci@10000000/dev@3,0", 0).ret, -EINVAL);
	KT_EXPECT_EQ(t, parse("/pci@10000000/no-reg", 0).ret, -EINVAL);
	expect(t, "/nexus-outer@20000000/leaf@20000010", 0, {0, "/intc@1000", 3, {0, 20, 1}});
	KT_EXPECT_EQ(t, parse("/nexus-outer@20000000/leaf@20000011", 0).ret, -EINVAL);
	KT_EXPECT_EQ(t, parse("/nexus-short@40000000/leaf", 0).ret, -EFAULT);
}

// Mapping needs the controller's domain: none registered means "later".
void deferred_without_domain(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_irq);
	KT_EXPECT_EQ(t, of_irq_get(dt("/dev-a@100"), 0), -EPROBE_DEFER);
	KT_EXPECT_EQ(t, of_irq_get_byname(dt("/dev-a@100"), "second"), -EPROBE_DEFER);
	KT_EXPECT(t, of_irq_get_byname(dt("/dev-a@100"), "third") < 0);
	KT_EXPECT_EQ(t, of_irq_get_byname(dt("/dev-a@100"), nullptr), -EINVAL);
	KT_EXPECT_EQ(t, irq_of_parse_and_map(dt("/dev-a@100"), 0), 0u);
}

const char *init_order[8];
int init_count;

int record_probe(struct dt_node *node, struct dt_node *parent)
{
	if (init_count < 8)
		init_order[init_count++] = node->full_name;
	return 0;
}

// The root controller first, then its child; a controller whose parent is
// no controller of the table stays out; a disabled one is not offered.
void controllers_parents_first(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_irq);
	static const struct dt_match_entry table[] = {
		{.compatible = "test,child-intc", .data = (const void *)(of_intc_setup_fn)record_probe},
		{.compatible = "test,root-intc", .data = (const void *)(of_intc_setup_fn)record_probe},
		{},
	};
	init_count = 0;
	ktest_log::start();
	of_irq_init(table);
	ktest_log::stop();
	KT_EXPECT_EQ(t, init_count, 2);
	KT_EXPECT_STREQ(t, init_order[0], "/intc@1000");
	KT_EXPECT_STREQ(t, init_order[1], "/intc@2000");
	KT_EXPECT(t, ktest_log::contains("OF: of_irq_init: children remain, but no parents"));
}

} // namespace

KTEST_SUITE(of_irq, "of_irq",
	KTEST_CASE(interrupts_and_extended),
	KTEST_CASE(nexus_translation),
	KTEST_CASE(deferred_without_domain),
	KTEST_CASE(controllers_parents_first));
