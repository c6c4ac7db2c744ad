// Interrupt domains: the linear and tree reverse maps, mappings from
// firmware specifiers with their trigger types, direct mappings, refused
// mappings, domain names, the default domain, and a two-level hierarchy
// allocated, taken through its root, activated root first and freed.
#include "ktest.h"
#include <zorva/irqflags.h>
#include "irq_fixture.h"
#include "log_capture.h"
#include <zorva/irqdomain.h>
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/sprintf.h>
#include <zorva/errno.h>
#include <zorva/msi.h>
#include <zorva/slab.h>
#include <zorva/device.h>
#include <zorva/irq_generic_chip.h>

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

irqreturn_t ktest_msi_handler(int, void *) { return IRQ_RET_HANDLED; }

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
	KT_EXPECT(t, irqd_test(irq_get_irq_data((unsigned int)virq), IRQ_STATE_ACTIVATED));
	KT_EXPECT(t, !irqd_test(outer, IRQ_STATE_ACTIVATED));
	unsigned long flags;
	local_irq_save(flags);
	static struct pt_regs regs;
	KT_EXPECT_EQ(t, irq_domain_handle_hwirq(root, 120, true, &regs), 0);
	local_irq_restore(flags);
	KT_EXPECT_EQ(t, hier_calls, 1);
	KT_EXPECT_EQ(t, tchip.eoi, 1);
	free_irq((unsigned int)virq, &hier_dev);
	KT_EXPECT(t, !irqd_test(irq_get_irq_data((unsigned int)virq), IRQ_STATE_ACTIVATED));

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


// ---------------------------------------------------------------------------
// MSI domains: a parent controller that composes messages (address 0x1000,
// data = its hardware number) and an MSI level whose chip writes them.

unsigned long parent_next_hw;
int parent_alloc_budget;
int msi_writes;
struct msi_msg last_msg;
int finish_calls, finish_result, vector_frees;
int fail_vector_at = -1;
int vectors_seen;
unsigned long msi_next_hw;
int parent_affinity_result;

void parent_compose(struct irq_data *d, struct msi_msg *msg)
{
	msg->address_lo = 0x1000;
	msg->address_hi = 0;
	msg->data = (u32)d->hwirq;
}

int parent_set_affinity(struct irq_data *d, const struct cpumask *mask, bool)
{
	if (parent_affinity_result >= 0)
		cpumask_copy(irq_data_get_effective_affinity_mask(d), mask);
	return parent_affinity_result;
}

struct irq_chip parent_msi_chip = {
	.name = "ktest-its",
	.mask = tchip_mask,
	.unmask = tchip_unmask,
	.eoi = tchip_eoi,
	.set_affinity = parent_set_affinity,
	.compose_msi_msg = parent_compose,
};

int parent_alloc(struct irq_domain *d, unsigned int virq, unsigned int nr, void *)
{
	if ((int)nr > parent_alloc_budget)
		return -ENOSPC;
	parent_alloc_budget -= (int)nr;
	for (unsigned int i = 0; i < nr; i++)
		irq_domain_set_hwirq_and_chip(d, virq + i, parent_next_hw++, &parent_msi_chip, nullptr);
	return 0;
}

const struct irq_domain_operations parent_ops = {.alloc = parent_alloc, .free = irq_domain_free_irqs_common};

void msi_write(struct irq_data *, struct msi_msg *msg)
{
	msi_writes++;
	last_msg = *msg;
}

struct irq_chip msi_chip = {
	.name = "ktest-msi",
	.mask = tchip_mask,
	.unmask = tchip_unmask,
	.eoi = irq_chip_eoi_parent,
	.write_msi_msg = msi_write,
};

void msi_attach(struct msi_alloc_arg *arg, struct msi_desc *desc)
{
	arg->desc = desc;
	arg->hwirq = msi_next_hw;
	msi_next_hw += desc->vector_count;
}

void msi_finish(struct msi_alloc_arg *, int result)
{
	finish_calls++;
	finish_result = result;
}

int msi_vector_init(struct irq_domain *d, struct msi_domain_spec *info, unsigned int virq, unsigned long hw,
                    struct msi_alloc_arg *)
{
	if (vectors_seen++ == fail_vector_at)
		return -EIO;
	irq_domain_set_hwirq_and_chip(d, virq, hw, info->chip, nullptr);
	__irq_set_handler(virq, handle_fasteoi_irq, 0, "msi");
	return 0;
}

void msi_vector_free(struct irq_domain *, struct msi_domain_spec *, unsigned int) { vector_frees++; }

struct msi_domain_callbacks msi_ops = {
	.vector_init = msi_vector_init,
	.vector_free = msi_vector_free,
	.finish = msi_finish,
	.attach_desc = msi_attach,
};

struct msi_domain_spec msi_info = {
	.flags = MSI_DEFAULT_CALLBACKS | MSI_DEFAULT_CHIP_OPS,
	.ops = &msi_ops,
	.chip = &msi_chip,
};

struct msi_fixture {
	struct irq_domain *parent, *domain;
	struct device dev = {};
	struct msi_desc *descs[2];

	explicit msi_fixture(unsigned int second_vectors)
	{
		memset(&tchip, 0, sizeof(tchip));
		parent_next_hw = 8192;
		parent_alloc_budget = 100;
		msi_writes = finish_calls = finish_result = vector_frees = vectors_seen = 0;
		fail_vector_at = -1;
		msi_next_hw = 0;
		parent_affinity_result = 0;
		parent = irq_domain_create_tree(nullptr, &parent_ops, nullptr);
		domain = msi_domain_create(nullptr, &msi_info, parent);
		descs[0] = msi_entry_alloc(&dev, 1, nullptr);
		descs[1] = msi_entry_alloc(&dev, (int)second_vectors, nullptr);
		list_add_tail(&descs[0]->list, dev_to_msi_list(&dev));
		list_add_tail(&descs[1]->list, dev_to_msi_list(&dev));
	}
	~msi_fixture()
	{
		msi_domain_release_device_irqs(domain, &dev);
		for (struct msi_desc *d : descs) {
			list_del(&d->list);
			msi_entry_free(d);
		}
		irq_domain_remove(domain);
		irq_domain_remove(parent);
	}
	msi_fixture(const msi_fixture &) = delete;
	msi_fixture &operator=(const msi_fixture &) = delete;
};

int msi_dev;

void msi_allocation_and_messages(struct ktest *t)
{
	msi_fixture f(4);

	KT_EXPECT(t, irq_domain_is_msi(f.domain));
	// The default chip operations gave the chip the MSI affinity operation.
	KT_EXPECT(t, msi_chip.set_affinity != nullptr);
	KT_EXPECT_EQ(t, msi_domain_alloc_irqs(f.domain, &f.dev, 5), 0);
	KT_EXPECT_EQ(t, finish_calls, 1);
	KT_EXPECT_EQ(t, finish_result, 0);
	unsigned int single = f.descs[0]->irq, block = f.descs[1]->irq;
	KT_EXPECT(t, single > 0 && block > 0);
	for (unsigned int i = 0; i < 4; i++) {
		struct irq_data *d = irq_get_irq_data(block + i);
		KT_EXPECT(t, d->common->msi_desc == f.descs[1]);
		KT_EXPECT_EQ(t, d->hwirq, 1ul + i);
		KT_EXPECT_EQ(t, d->parent->hwirq, 8193ul + i);
	}
	KT_EXPECT_EQ(t, irq_find_mapping(f.domain, 3), block + 2);
	KT_EXPECT_EQ(t, irq_find_mapping(f.parent, 8192), single);

	// Starting a vector writes its message; freeing it clears it.
	KT_EXPECT_EQ(t, request_irq(block + 1, ktest_msi_handler, 0, "msi", &msi_dev), 0);
	KT_EXPECT_EQ(t, msi_writes, 2);
	KT_EXPECT_EQ(t, last_msg.address_lo, 0x1000u);
	KT_EXPECT_EQ(t, last_msg.data, 8194u);
	struct msi_msg cached;
	get_cached_msi_msg(block + 1, &cached);
	KT_EXPECT_EQ(t, cached.data, 8194u);

	// Moving it rewrites the message, unless the parent says nothing more
	// is to be done.
	int writes = msi_writes;
	KT_EXPECT_EQ(t, irq_set_affinity(block + 1, cpumask_of(0)), 0);
	KT_EXPECT_EQ(t, msi_writes, writes + 1);
	parent_affinity_result = IRQ_SET_MASK_OK_DONE;
	KT_EXPECT_EQ(t, irq_set_affinity(block + 1, cpumask_of(0)), 0);
	KT_EXPECT_EQ(t, msi_writes, writes + 1);

	free_irq(block + 1, &msi_dev);
	KT_EXPECT_EQ(t, last_msg.address_lo, 0u);
	KT_EXPECT_EQ(t, last_msg.data, 0u);

	msi_domain_release_device_irqs(f.domain, &f.dev);
	KT_EXPECT_EQ(t, f.descs[1]->irq, 0u);
	KT_EXPECT(t, irq_to_desc(block) == nullptr);
	KT_EXPECT_EQ(t, vector_frees, 5);
	KT_EXPECT_EQ(t, f.parent->mapcount, 0u);
}

void msi_allocation_failures(struct ktest *t)
{
	{
		// The second descriptor cannot get numbers: the error, finish told
		// of it, and the first keeps its numbers.
		msi_fixture f(4);
		parent_alloc_budget = 2;
		KT_EXPECT_EQ(t, msi_domain_alloc_irqs(f.domain, &f.dev, 5), -ENOSPC);
		KT_EXPECT_EQ(t, finish_result, -ENOSPC);
		KT_EXPECT(t, f.descs[0]->irq > 0);
		KT_EXPECT_EQ(t, f.descs[1]->irq, 0u);
	}
	{
		// A vector that cannot be set up: those before it are freed.
		msi_fixture f(4);
		fail_vector_at = 3;
		KT_EXPECT_EQ(t, msi_domain_alloc_irqs(f.domain, &f.dev, 5), -ENOSPC);
		KT_EXPECT_EQ(t, vector_frees, 2);
		KT_EXPECT_EQ(t, f.descs[1]->irq, 0u);
		KT_EXPECT_EQ(t, f.parent->mapcount, 1u);
	}
}


// ---------------------------------------------------------------------------
// Generic chips: a domain of 64 numbers in chips of 32, big-endian
// registers in plain memory.

u32 gc_regs[4];

void generic_chips_of_a_domain(struct ktest *t)
{
	struct irq_domain *d = irq_domain_create_linear(nullptr, 64, &irq_generic_chip_ops, nullptr);

	KT_EXPECT_EQ(t, __irq_alloc_domain_generic_chips(d, 32, 1, "ktest-gc", handle_level_irq, 0, IRQ_NOPROBE,
	                                                GC_BE_IO),
	             0);
	KT_EXPECT_EQ(t, __irq_alloc_domain_generic_chips(d, 32, 1, "again", handle_level_irq, 0, 0, 0), -EBUSY);
	struct irq_generic_chip *gc0 = irq_get_domain_generic_chip(d, 0);
	struct irq_generic_chip *gc1 = irq_get_domain_generic_chip(d, 33);
	KT_EXPECT(t, gc0 && gc1 && gc0 != gc1);
	KT_EXPECT_EQ(t, gc0->irq_base, 0u);
	KT_EXPECT_EQ(t, gc1->irq_base, 32u);
	KT_EXPECT(t, irq_get_domain_generic_chip(d, 64) == nullptr);

	struct irq_generic_chip_type *ct = gc1->chip_types;
	gc1->reg_base = gc_regs;
	ct->regs.mask = 4;
	ct->regs.ack = 8;
	ct->chip.mask = irq_gc_mask_set_bit;
	ct->chip.unmask = irq_gc_mask_clr_bit;
	ct->chip.ack = irq_gc_ack_set_bit;
	ct->chip.set_wake = irq_gc_wake;

	unsigned int v33 = irq_create_mapping(d, 33);
	unsigned int v32 = irq_create_mapping(d, 32);
	KT_EXPECT(t, v33 > 0 && v32 > 0);
	KT_EXPECT_EQ(t, gc1->mapped_bits, 3ul);
	KT_EXPECT_EQ(t, irq_generic_chip_map(d, v33, 33), -EBUSY);
	struct irq_data *d33 = irq_get_irq_data(v33);
	KT_EXPECT_EQ(t, d33->mask, 2u);
	KT_EXPECT(t, d33->chip == &ct->chip);
	KT_EXPECT(t, irq_to_desc(v33)->status & IRQ_NOPROBE);

	// Big-endian registers see every value byte-swapped.
	irq_gc_ack_set_bit(irq_get_irq_data(v32));
	KT_EXPECT_EQ(t, gc_regs[2], 0x01000000u);
	irq_gc_mask_set_bit(d33);
	KT_EXPECT_EQ(t, gc1->mask_shadow, 2u);
	KT_EXPECT_EQ(t, gc_regs[1], 0x02000000u);
	irq_gc_mask_clr_bit(d33);
	KT_EXPECT_EQ(t, gc_regs[1], 0u);

	// Only wake-capable interrupts arm.
	KT_EXPECT_EQ(t, irq_gc_wake(d33, 1), -EINVAL);
	gc1->wake_capable = 2;
	KT_EXPECT_EQ(t, irq_gc_wake(d33, 1), 0);
	KT_EXPECT_EQ(t, gc1->wake_armed, 2u);

	// An excluded number is refused.
	gc0->excluded_bits = 1UL << 5;
	ktest_log::start();
	KT_EXPECT_EQ(t, irq_create_mapping(d, 5), 0u);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("mapping (rc=-524)"));

	irq_dispose_mapping(v33);
	KT_EXPECT_EQ(t, gc1->mapped_bits, 1ul);
	irq_dispose_mapping(v32);
	irq_domain_remove(d);
}

void generic_chip_of_a_range(struct ktest *t)
{
	int base = __irq_alloc_descs(-1, 1, 4, NUMA_NO_NODE, nullptr, nullptr);
	KT_EXPECT(t, base > 0);
	struct irq_generic_chip *gc =
		irq_alloc_generic_chip("ktest-fixed", 2, (unsigned int)base, gc_regs, handle_level_irq);
	KT_EXPECT(t, gc != nullptr);
	gc->chip_types[0].type = IRQ_TYPE_LEVEL_MASK;
	gc->chip_types[1].type = IRQ_TYPE_EDGE_BOTH;
	gc->chip_types[1].handler = handle_edge_irq;
	gc_regs[0] = 0x0f0f0f0f;
	irq_setup_generic_chip(gc, 0xb, GC_INIT_MASK_CACHE, 0, IRQ_NOPROBE);
	// The cache was read from the mask register (offset 0).
	KT_EXPECT_EQ(t, gc->mask_shadow, 0x0f0f0f0fu);
	KT_EXPECT_EQ(t, gc->irq_cnt, 4u);
	struct irq_data *d3 = irq_get_irq_data((unsigned int)base + 3);
	KT_EXPECT_EQ(t, d3->mask, 8u);
	KT_EXPECT(t, d3->chip == &gc->chip_types[0].chip);
	KT_EXPECT(t, d3->chip_data == gc);
	// Bit 2 was not in the set-up mask.
	KT_EXPECT(t, irq_get_irq_data((unsigned int)base + 2)->chip == &no_irq_chip);

	KT_EXPECT_EQ(t, irq_setup_alt_chip(d3, IRQ_TYPE_EDGE_RISING), 0);
	KT_EXPECT(t, d3->chip == &gc->chip_types[1].chip);
	KT_EXPECT(t, irq_to_desc((unsigned int)base + 3)->handle_irq == handle_edge_irq);
	KT_EXPECT_EQ(t, irq_setup_alt_chip(d3, 0x10), -EINVAL);

	irq_remove_generic_chip(gc, 0xb, IRQ_NOPROBE, 0);
	KT_EXPECT(t, d3->chip == &no_irq_chip);
	KT_EXPECT(t, !(irq_to_desc((unsigned int)base + 3)->status & IRQ_NOPROBE));
	kfree(gc);
	irq_free_descs((unsigned int)base, 4);
}

KTEST_SUITE(irqdomain, "irqdomain",
	KTEST_CASE(linear_and_tree_reverse_maps),
	KTEST_CASE(firmware_specifiers),
	KTEST_CASE(translation_helpers),
	KTEST_CASE(direct_and_refused_mappings),
	KTEST_CASE(names_and_default_domain),
	KTEST_CASE(hierarchy_allocate_and_free),
	KTEST_CASE(msi_allocation_and_messages),
	KTEST_CASE(msi_allocation_failures),
	KTEST_CASE(generic_chips_of_a_domain),
	KTEST_CASE(generic_chip_of_a_range));

} // namespace
