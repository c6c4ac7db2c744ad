// The memory boot options, the huge zero page's shrinker count and the
// rotation callback of the file mapping interval tree (checked against a
// recomputation of every subtree maximum after random inserts and erases
// rebalanced by the red-black tree code).
#include <algorithm>
#include <random>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/rbtree_augmented.h>
#include <zorva/early_ioremap.h>
#include <zorva/start.h>
#include <asm/fixmap.h>
#include "../../mm/internal.h"

// The early mappings' fixmap entries and the boot state, which the option
// tests do not reach.
extern "C" void arm64_fixmap_set_entry(unsigned, phys_addr_t, u64) {}
u32 kernel_state;
extern "C" u64 arm64_kernel_prot_ng(void) { return 0; }

namespace {

TEST(MemoryBootOptions, DefaultHugePageSizeTakesTheLastSizeGiven)
{
	struct Case {
		const char *value;
		u64 size;
	} cases[] = {
		{"2M", 2ULL << 20}, {"512M", 512ULL << 20}, {"16g", 16ULL << 30},
		{"1G", 1ULL << 30}, {"abc", 0},            {"", 0},
		{"65536", 65536},   {"2Mjunk", 2ULL << 20}, {"0x20000k", 128ULL << 20},
	};
	for (const Case &c : cases) {
		char buf[32];
		strcpy(buf, c.value);
		huge_page_default_size = 12345;
		EXPECT_EQ(huge_page_default_size_setup(buf), 1) << c.value;
		EXPECT_EQ(huge_page_default_size, c.size) << c.value;
	}
}

TEST(MemoryBootOptions, EarlyIoremapDebugIgnoresItsValue)
{
	for (const char *value : {(const char *)nullptr, "0", "off"}) {
		early_ioremap_debug = 0;
		char buf[8] = {};
		if (value)
			strcpy(buf, value);
		EXPECT_EQ(early_ioremap_debug_option(value ? buf : nullptr), 0);
		EXPECT_EQ(early_ioremap_debug, 1);
	}
}

TEST(HugeZeroPage, ShrinkerCountsAPageOnlyItsOwnerHolds)
{
	struct Case {
		int refs;
		unsigned long count;
	} cases[] = {{0, 0}, {1, 8192}, {2, 0}, {5, 0}};
	for (const Case &c : cases) {
		atomic_set(&huge_zero_refcount, c.refs);
		EXPECT_EQ(huge_zero_page_shrink_count(nullptr, nullptr), c.count) << c.refs;
	}
}

constexpr unsigned long kPage = 1UL << PAGE_SHIFT;

struct vm_area_struct *vma_of(struct rb_tree_node *n)
{
	return container_of(n, struct vm_area_struct, vm_file_node);
}

unsigned long last_pgoff(const struct vm_area_struct *v)
{
	return v->vm_page_offset + ((v->vm_end - v->vm_start) / kPage) - 1;
}

struct vm_area_struct make_vma(unsigned long pgoff, unsigned long pages)
{
	struct vm_area_struct v = {};
	v.vm_start = 0x10000000;
	v.vm_end = v.vm_start + pages * kPage;
	v.vm_page_offset = pgoff;
	v.vm_file_node_last = last_pgoff(&v);
	return v;
}

TEST(VmaIntervalTreeRotate, ChildlessOldNodeTakesItsOwnLastOffset)
{
	struct vm_area_struct old_top = make_vma(40, 1), new_top = make_vma(10, 4);
	old_top.vm_file_node_last = 900; // stale value from the old subtree
	vma_itree_rotate(&old_top.vm_file_node, &new_top.vm_file_node);
	EXPECT_EQ(new_top.vm_file_node_last, 900u);
	EXPECT_EQ(old_top.vm_file_node_last, 40u) << "one page: last = first page offset";
}

TEST(VmaIntervalTreeRotate, OldNodeTakesTheLargestOfItselfAndItsChildren)
{
	struct Case {
		unsigned long left_max, right_max, expect;
	} cases[] = {{0, 0, 59}, {70, 0, 70}, {0, 80, 80}, {70, 65, 70}, {30, 20, 59}};
	for (const Case &c : cases) {
		struct vm_area_struct old_top = make_vma(50, 10), new_top = make_vma(5, 1);
		struct vm_area_struct left = make_vma(1, 1), right = make_vma(60, 1);
		old_top.vm_file_node_last = 1000;
		if (c.left_max) {
			left.vm_file_node_last = c.left_max;
			old_top.vm_file_node.left = &left.vm_file_node;
		}
		if (c.right_max) {
			right.vm_file_node_last = c.right_max;
			old_top.vm_file_node.right = &right.vm_file_node;
		}
		vma_itree_rotate(&old_top.vm_file_node, &new_top.vm_file_node);
		EXPECT_EQ(old_top.vm_file_node_last, c.expect) << c.left_max << "/" << c.right_max;
		EXPECT_EQ(new_top.vm_file_node_last, 1000u);
	}
}

// A file's tree as its insert and remove operations use the callback:
// propagate on the way down and after unlinking, rotate through the
// rebalancing code.
struct VmaTree {
	struct rb_tree_root root = {};

	static unsigned long compute(struct vm_area_struct *v)
	{
		unsigned long last = last_pgoff(v);
		if (v->vm_file_node.left)
			last = (std::max)(last, vma_of(v->vm_file_node.left)->vm_file_node_last);
		if (v->vm_file_node.right)
			last = (std::max)(last, vma_of(v->vm_file_node.right)->vm_file_node_last);
		return last;
	}

	struct Aug {
		void copy(struct rb_tree_node *from, struct rb_tree_node *to) const
		{
			vma_of(to)->vm_file_node_last = vma_of(from)->vm_file_node_last;
		}
		void propagate(struct rb_tree_node *n, struct rb_tree_node *stop) const
		{
			for (; n != stop; n = rb_parent(n)) {
				unsigned long v = compute(vma_of(n));
				if (vma_of(n)->vm_file_node_last == v)
					break;
				vma_of(n)->vm_file_node_last = v;
			}
		}
	};

	void insert(struct vm_area_struct *v)
	{
		struct rb_tree_node **link = &root.node, *parent = nullptr;
		unsigned long last = last_pgoff(v);
		while (*link) {
			parent = *link;
			struct vm_area_struct *p = vma_of(parent);
			if (p->vm_file_node_last < last)
				p->vm_file_node_last = last;
			link = v->vm_page_offset < p->vm_page_offset ? &parent->left : &parent->right;
		}
		v->vm_file_node_last = last;
		rb_link_node(&v->vm_file_node, parent, link);
		__rb_insert_augmented(&v->vm_file_node, &root, false, nullptr, vma_itree_rotate);
	}

	void erase(struct vm_area_struct *v)
	{
		struct rb_tree_node *rebalance = __rb_erase_unlink(&v->vm_file_node, &root, nullptr, Aug{});
		if (rebalance)
			__rb_erase_color(rebalance, &root, vma_itree_rotate);
	}

	// Every node's value against a recomputation; the subtree maximum.
	static unsigned long check(struct rb_tree_node *n, int *bad)
	{
		if (!n)
			return 0;
		unsigned long l = check(n->left, bad), r = check(n->right, bad);
		unsigned long want = (std::max)((std::max)(last_pgoff(vma_of(n)), l), r);
		if (vma_of(n)->vm_file_node_last != want)
			(*bad)++;
		return want;
	}
};

TEST(VmaIntervalTreeRotate, KeepsSubtreeMaximaThroughRebalancing)
{
	std::mt19937 rng(1234);
	std::vector<struct vm_area_struct> vmas(400);
	for (auto &v : vmas)
		v = make_vma(rng() % 5000, 1 + rng() % 64);
	VmaTree tree;
	for (auto &v : vmas)
		tree.insert(&v);
	int bad = 0;
	VmaTree::check(tree.root.node, &bad);
	EXPECT_EQ(bad, 0) << "after inserts";

	std::vector<size_t> order(vmas.size());
	for (size_t i = 0; i < order.size(); i++)
		order[i] = i;
	std::shuffle(order.begin(), order.end(), rng);
	for (size_t k = 0; k < order.size() / 2; k++) {
		tree.erase(&vmas[order[k]]);
		if (k % 20 == 0) {
			VmaTree::check(tree.root.node, &bad);
			ASSERT_EQ(bad, 0) << "after " << k + 1 << " erases";
		}
	}
	VmaTree::check(tree.root.node, &bad);
	EXPECT_EQ(bad, 0);
}

} // namespace
