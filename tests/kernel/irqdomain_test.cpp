// Interrupt domains: the linear and tree reverse maps, mappings from
// firmware specifiers with their trigger types, direct mappings, refused
// mappings, domain names, the default domain, and a two-level hierarchy
// allocated, taken through its root, activated root first and freed.
#include "ktest.h"
#include "irq_fixture.h"
#include "log_capture.h"
#include <zorva/irqdomain.h>
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/sprintf.h>
#include <zorva/errno.h>

namespace {

int map_result;

int refusing_map(struct irq_domain *d, unsigned int irq, unsigned long hw)
{
	if (map_result)
		return map_result;
	return tdomain_map(d, irq, hw);
}

const struct irq_domain_operations refusing_ops = {.map = refusing_map};

void linear_and_tree_reverse_maps(struct ktest *t)
{
	// 32 linear entries, hardware numbers up to 64: the upper half lives in
	// the tree.
	struct irq_domain *d = __irq_domain_add(nullptr, 32, 64, 0, &test_domain_ops, nullptr);
	KT_EXPECT(t, d != nullptr);
	KT_EXPECT(t, !strncmp(d->name, "unknown-", 8));

	unsigned int high = irq_create_mapping(d, 40);
	unsigned int low = irq_create_mapping(d, 5);
	KT_EXPECT(t, high > 0 && low > 0 && high != low);
	KT_EXPECT_EQ(t, irq_find_mapping(d, 40), high);
	KT_EXPECT_EQ(t, irq_find_mapping(d, 5), low);
	KT_EXPECT(t, radix_tree_lookup(&d->revmap_tree, 40) == irq_get_irq_data(high));
	KT_EXPECT_EQ(t, d->linear_revmap[5], low);
	KT_EXPECT_EQ(t, irq_find_mapping(d, 6), 0u);
	KT_EXPECT_EQ(t, irq_find_mapping(d, 41), 0u);
	// Mapping again gives the same number.
	KT_EXPECT_EQ(t, irq_create_mapping(d, 40), high);
	KT_EXPECT_EQ(t, d->mapcount, 2u);
	KT_EXPECT_EQ(t, irq_get_irq_data(high)->hwirq, 40ul);
	KT_EXPECT(t, irq_get_irq_data(high)->chip == &test_chip);
	// Beyond hwirq_max: refused.
	ktest_log::start();
	KT_EXPECT_EQ(t, irq_create_mapping(d, 64), 0u);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("error: hwirq 0x40 is too large for unknown-"));

	irq_dispose_mapping(high);
	irq_dispose_mapping(low);
	KT_EXPECT_EQ(t, irq_find_mapping(d, 40), 0u);
	KT_EXPECT_EQ(t, irq_find_mapping(d, 5), 0u);
	KT_EXPECT_EQ(t, d->mapcount, 0u);
	KT_EXPECT(t, irq_to_desc(high) == nullptr);
	irq_domain_remove(d);
}

void firmware_specifiers(struct ktest *t)
{
	static int cookie;
	struct fwnode_handle *fwnode = irq_domain_alloc_fwnode(&cookie);
	KT_EXPECT(t, is_irq_chip_fwnode(fwnode));
	struct irq_domain *d = irq_domain_create_linear(fwnode, 64, &test_domain_ops, nullptr);
	char name[40];
	snprintf(name, sizeof(name), "irqchip@%p", &cookie);
	KT_EXPECT_STREQ(t, d->name, name);

	struct fw_interrupt_spec spec = {fwnode, 2, {7, IRQ_TYPE_EDGE_RISING}};
	unsigned int virq = irq_create_fwspec_mapping(&spec);
	KT_EXPECT(t, virq > 0);
	KT_EXPECT_EQ(t, irqd_get_trigger_type(irq_get_irq_data(virq)), (u32)IRQ_TYPE_EDGE_RISING);
	KT_EXPECT_EQ(t, irq_create_fwspec_mapping(&spec), virq);
	// Type none: the existing mapping. Another type: refused.
	spec.param[1] = IRQ_TYPE_NONE;
	KT_EXPECT_EQ(t, irq_create_fwspec_mapping(&spec), virq);
	spec.param[1] = IRQ_TYPE_LEVEL_HIGH;
	ktest_log::start();
	KT_EXPECT_EQ(t, irq_create_fwspec_mapping(&spec), 0u);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("irq: type mismatch, failed to map hwirq-7 for <no-node>!"));

	// Too few cells for the translation: nothing is mapped.
	spec.param_count = 1;
	spec.param[0] = 8;
	KT_EXPECT_EQ(t, irq_create_fwspec_mapping(&spec), 0u);
	KT_EXPECT_EQ(t, irq_find_mapping(d, 8), 0u);

	// No domain serves the node.
	static int other;
	struct fwnode_handle *stranger = irq_domain_alloc_fwnode(&other);
	struct fw_interrupt_spec lost = {stranger, 2, {1, 0}};
	ktest_log::start();
	KT_EXPECT_EQ(t, irq_create_fwspec_mapping(&lost), 0u);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("irq: no irq domain found for <no-node> !"));
	KT_EXPECT(t, irq_find_matching_fwspec(&lost, DOMAIN_BUS_ANY) == nullptr);
	KT_EXPECT(t, irq_find_matching_fwspec(&spec, DOMAIN_BUS_ANY) == d);

	irq_dispose_mapping(virq);
	irq_domain_remove(d);
	irq_domain_free_fwnode(stranger);
	irq_domain_free_fwnode(fwnode);
}

void translation_helpers(struct ktest *t)
{
	const u32 cells[2] = {33, 0x14};
	unsigned long hw;
	unsigned int type;

	KT_EXPECT_EQ(t, irq_domain_xlate_twocell(nullptr, nullptr, cells, 2, &hw, &type), 0);
	KT_EXPECT_EQ(t, hw, 33ul);
	KT_EXPECT_EQ(t, type, 4u);
	KT_EXPECT_EQ(t, irq_domain_xlate_onetwocell(nullptr, nullptr, cells, 1, &hw, &type), 0);
	KT_EXPECT_EQ(t, type, (unsigned int)IRQ_TYPE_NONE);
	KT_EXPECT_EQ(t, irq_domain_xlate_onecell(nullptr, nullptr, cells, 2, &hw, &type), 0);
	KT_EXPECT_EQ(t, type, (unsigned int)IRQ_TYPE_NONE);
	ktest_log::start();
	KT_EXPECT_EQ(t, irq_domain_xlate_twocell(nullptr, nullptr, cells, 1, &hw, &type), -EINVAL);
	KT_EXPECT_EQ(t, irq_domain_xlate_onecell(nullptr, nullptr, cells, 0, &hw, &type), -EINVAL);
	ktest_log::stop();
}

void direct_and_refused_mappings(struct ktest *t)
{
	// No free number lies below 1.
	struct irq_domain *d = __irq_domain_add(nullptr, 0, ~0UL, 1, &test_domain_ops, nullptr);
	ktest_log::start();
	KT_EXPECT_EQ(t, irq_create_direct_mapping(d), 0u);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("irq: ERROR: no free irqs available below 1 maximum"));
	irq_domain_remove(d);

	// Below the limit: interrupt number = hardware number, found without
	// a reverse map.
	d = __irq_domain_add(nullptr, 0, ~0UL, IRQ_BITMAP_BITS, &test_domain_ops, nullptr);
	unsigned int virq = irq_create_direct_mapping(d);
	KT_EXPECT(t, virq > 0);
	KT_EXPECT_EQ(t, irq_get_irq_data(virq)->hwirq, (unsigned long)virq);
	KT_EXPECT_EQ(t, irq_find_mapping(d, virq), virq);
	KT_EXPECT(t, radix_tree_empty(&d->revmap_tree) == false);
	irq_dispose_mapping(virq);
	irq_domain_remove(d);

	// A map operation's -EPERM is a quiet refusal; other errors are told.
	d = irq_domain_create_linear(nullptr, 8, &refusing_ops, nullptr);
	map_result = -EPERM;
	ktest_log::start();
	KT_EXPECT_EQ(t, irq_create_mapping(d, 3), 0u);
	map_result = -EIO;
	KT_EXPECT_EQ(t, irq_create_mapping(d, 3), 0u);
	ktest_log::stop();
	KT_EXPECT_EQ(t, ktest_log::count("didn't like hwirq-0x3 to VIRQ"), 1);
	KT_EXPECT(t, ktest_log::contains("mapping (rc=-5)"));
	KT_EXPECT_EQ(t, d->mapcount, 0u);
	map_result = 0;
	irq_domain_remove(d);
}

void names_and_default_domain(struct ktest *t)
{
	struct fwnode_handle *fwnode = irq_domain_alloc_named_fwnode("ktest-dom");
	struct irq_domain *d = irq_domain_create_linear(fwnode, 8, &test_domain_ops, nullptr);

	KT_EXPECT_STREQ(t, d->name, "ktest-dom");
	// A named handle is not recorded as the domain's node.
	KT_EXPECT(t, d->fwnode == nullptr);
	irq_domain_rename_for_bus(d, (enum irq_domain_bus_token)2);
	KT_EXPECT_STREQ(t, d->name, "ktest-dom-2");
	irq_domain_rename_for_bus(d, (enum irq_domain_bus_token)2);
	KT_EXPECT_STREQ(t, d->name, "ktest-dom-2");
	KT_EXPECT_EQ(t, d->bus_token, 2);

	// Without a domain the default one serves; removing it leaves none.
	struct irq_domain *saved = default_irq_domain;
	irq_set_default_host(d);
	unsigned int virq = irq_create_mapping(nullptr, 2);
	KT_EXPECT(t, virq > 0);
	KT_EXPECT_EQ(t, irq_find_mapping(nullptr, 2), virq);
	irq_dispose_mapping(virq);
	irq_domain_remove(d);
	KT_EXPECT(t, default_irq_domain == nullptr);
	irq_set_default_host(saved);
	irq_domain_free_fwnode(fwnode);
}

// ---------------------------------------------------------------------------
// A two-level hierarchy: a root controller (the test chip) and a child
// level whose chip forwards to it.

char activations[8];
int nr_activations;
int root_frees, child_frees;
int fail_root_alloc;

struct hier_arg {
	unsigned long hwirq;
};

int root_alloc(struct irq_domain *d, unsigned int virq, unsigned int nr, void *arg)
{
	auto *a = (struct hier_arg *)arg;
	if (fail_root_alloc)
		return fail_root_alloc;
	for (unsigned int i = 0; i < nr; i++)
		irq_domain_set_info(d, virq + i, a->hwirq + 100 + i, &test_chip, nullptr, handle_fasteoi_irq, nullptr,
		                    nullptr);
	return 0;
}

void root_free(struct irq_domain *d, unsigned int virq, unsigned int nr)
{
	root_frees++;
	irq_domain_free_irqs_common(d, virq, nr);
}

int root_activate(struct irq_domain *, struct irq_data *, bool)
{
	activations[nr_activations++] = 'r';
	return 0;
}

struct irq_chip child_chip = {
	.name = "ktest-child",
	.mask = irq_chip_mask_parent,
	.unmask = irq_chip_unmask_parent,
	.eoi = irq_chip_eoi_parent,
	.set_affinity = irq_chip_set_affinity_parent,
	.set_type = irq_chip_set_type_parent,
};

int child_alloc(struct irq_domain *d, unsigned int virq, unsigned int nr, void *arg)
{
	auto *a = (struct hier_arg *)arg;
	int ret = irq_domain_alloc_irqs_parent(d, virq, nr, arg);
	if (ret)
		return ret;
	for (unsigned int i = 0; i < nr; i++)
		irq_domain_set_hwirq_and_chip(d, virq + i, a->hwirq + i, &child_chip, nullptr);
	return 0;
}

void child_free(struct irq_domain *d, unsigned int virq, unsigned int nr)
{
	child_frees++;
	irq_domain_free_irqs_common(d, virq, nr);
}

int child_activate(struct irq_domain *, struct irq_data *, bool)
{
	activations[nr_activations++] = 'c';
	return 0;
}

const struct irq_domain_operations root_ops = {.alloc = root_alloc, .free = root_free, .activate = root_activate};
const struct irq_domain_operations child_ops = {.alloc = child_alloc, .free = child_free,
                                                .activate = child_activate};

int hier_dev;
int hier_calls;

irqreturn_t hier_handler(int, void *)
{
	hier_calls++;
	return IRQ_RET_HANDLED;
}

void hierarchy_allocate_and_free(struct ktest *t)
{
	struct irq_domain *root = irq_domain_create_tree(nullptr, &root_ops, nullptr);
	struct irq_domain *child = irq_domain_create_hierarchy(root, 0, 0, nullptr, &child_ops, nullptr);
	struct hier_arg arg = {20};

	KT_EXPECT(t, irq_domain_is_hierarchy(root) && irq_domain_is_hierarchy(child));
	memset(&tchip, 0, sizeof(tchip));
	nr_activations = 0;
	root_frees = child_frees = 0;

	int virq = irq_domain_alloc_irqs(child, 2, NUMA_NO_NODE, &arg);
	KT_EXPECT(t, virq > 0);
	struct irq_data *outer = irq_domain_get_irq_data(child, (unsigned int)virq + 1);
	struct irq_data *inner = irq_domain_get_irq_data(root, (unsigned int)virq + 1);
	KT_EXPECT(t, outer == irq_get_irq_data((unsigned int)virq + 1));
	KT_EXPECT(t, outer->parent == inner && inner && !inner->parent);
	KT_EXPECT_EQ(t, outer->hwirq, 21ul);
	KT_EXPECT_EQ(t, inner->hwirq, 121ul);
	KT_EXPECT(t, inner->common == outer->common);
	KT_EXPECT_EQ(t, irq_find_mapping(child, 21), (unsigned int)virq + 1);
	KT_EXPECT_EQ(t, irq_find_mapping(root, 120), (unsigned int)virq);
	KT_EXPECT_EQ(t, root->mapcount, 2u);
	KT_EXPECT_EQ(t, child->mapcount, 2u);

	// Requested: activated from the root outward, then taken through the
	// root controller; the child's chip ends it at the root.
	hier_calls = 0;
	KT_EXPECT_EQ(t, request_irq((unsigned int)virq, hier_handler, 0, "hier", &hier_dev), 0);
	activations[nr_activations] = 0;
	KT_EXPECT_STREQ(t, activations, "rc");
	KT_EXPECT(t, irqd_test(outer, IRQ_STATE_ACTIVATED));
	unsigned long flags = arch_local_irq_save();
	static struct pt_regs regs;
	KT_EXPECT_EQ(t, irq_domain_handle_hwirq(root, 120, true, &regs), 0);
	arch_local_irq_restore(flags);
	KT_EXPECT_EQ(t, hier_calls, 1);
	KT_EXPECT_EQ(t, tchip.eoi, 1);
	free_irq((unsigned int)virq, &hier_dev);
	KT_EXPECT(t, !irqd_test(outer, IRQ_STATE_ACTIVATED));

	irq_domain_release_range((unsigned int)virq, 2);
	KT_EXPECT_EQ(t, child_frees, 1);
	KT_EXPECT_EQ(t, root_frees, 1);
	KT_EXPECT_EQ(t, root->mapcount, 0u);
	KT_EXPECT_EQ(t, child->mapcount, 0u);
	KT_EXPECT_EQ(t, irq_find_mapping(child, 21), 0u);
	KT_EXPECT_EQ(t, irq_find_mapping(root, 121), 0u);
	KT_EXPECT(t, irq_to_desc((unsigned int)virq) == nullptr);

	// A level that cannot allocate: the error comes back and nothing stays.
	fail_root_alloc = -ENOSPC;
	unsigned int before = irq_next_allocated(1);
	KT_EXPECT_EQ(t, irq_domain_alloc_irqs(child, 1, NUMA_NO_NODE, &arg), -ENOSPC);
	KT_EXPECT_EQ(t, irq_next_allocated(1), before);
	KT_EXPECT_EQ(t, root->mapcount, 0u);
	fail_root_alloc = 0;

	// A domain without alloc cannot make hierarchy interrupts.
	struct irq_domain *plain = irq_domain_create_linear(nullptr, 4, &test_domain_ops, nullptr);
	KT_EXPECT_EQ(t, irq_domain_alloc_irqs(plain, 1, NUMA_NO_NODE, nullptr), -ENOSYS);
	irq_domain_remove(plain);
	irq_domain_remove(child);
	irq_domain_remove(root);
}

KTEST_SUITE(irqdomain, "irqdomain",
	KTEST_CASE(linear_and_tree_reverse_maps),
	KTEST_CASE(firmware_specifiers),
	KTEST_CASE(translation_helpers),
	KTEST_CASE(direct_and_refused_mappings),
	KTEST_CASE(names_and_default_domain),
	KTEST_CASE(hierarchy_allocate_and_free));

} // namespace
