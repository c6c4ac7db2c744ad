// Interval trees on the augmented red-black tree: the augmented value of a
// node is the largest `last` in its subtree.
#include <zorva/interval_tree.h>
#include <zorva/rbtree_augmented.h>

namespace {

inline interval_tree_node *itn(rb_tree_node *rb) { return rb_entry(rb, struct interval_tree_node, rb); }

// The node's own `last` or a child's subtree value, whichever is larger.
inline unsigned long compute_subtree_last(interval_tree_node *node)
{
	unsigned long max = node->last;

	if (node->rb.left && itn(node->rb.left)->subtree_last > max)
		max = itn(node->rb.left)->subtree_last;
	if (node->rb.right && itn(node->rb.right)->subtree_last > max)
		max = itn(node->rb.right)->subtree_last;
	return max;
}

RB_DECLARE_AUGMENT_OPS(static, interval_tree_augment, struct interval_tree_node, rb, unsigned long,
                       subtree_last, compute_subtree_last);

// The leftmost node of the subtree at `node` that overlaps [start, last].
// Subtrees whose largest `last` lies below `start` hold no overlap; once a
// node starts after `last`, nothing to its right can overlap either.
interval_tree_node *subtree_search(interval_tree_node *node, unsigned long start, unsigned long last)
{
	for (;;) {
		if (node->rb.left) {
			interval_tree_node *left = itn(node->rb.left);
			if (left->subtree_last >= start) {
				node = left;
				continue;
			}
		}
		if (node->start <= last) {
			if (start <= node->last)
				return node;
			if (node->rb.right) {
				node = itn(node->rb.right);
				if (node->subtree_last >= start)
					continue;
			}
		}
		return nullptr;
	}
}

} // namespace

extern "C" {

void interval_tree_insert(struct interval_tree_node *node, struct rb_tree_root_cached *root)
{
	struct rb_tree_node **link = &root->root.node, *parent_rb = nullptr;
	unsigned long start = node->start, last = node->last;
	bool leftmost = true;

	// Raise the subtree values on the way down; equal starts go right so
	// that equal intervals keep their insertion order.
	while (*link) {
		interval_tree_node *parent;

		parent_rb = *link;
		parent = itn(parent_rb);
		if (parent->subtree_last < last)
			parent->subtree_last = last;
		if (start < parent->start) {
			link = &parent->rb.left;
		} else {
			link = &parent->rb.right;
			leftmost = false;
		}
	}
	node->subtree_last = last;
	rb_link_node(&node->rb, parent_rb, link);
	rb_insert_augmented_cached(&node->rb, root, leftmost, &interval_tree_augment);
}

void interval_tree_remove(struct interval_tree_node *node, struct rb_tree_root_cached *root)
{
	rb_erase_augmented_cached(&node->rb, root, &interval_tree_augment);
}

struct interval_tree_node *interval_tree_iter_first(struct rb_tree_root_cached *root, unsigned long start,
                                                    unsigned long last)
{
	interval_tree_node *top, *leftmost;

	if (!root->root.node)
		return nullptr;
	// Quick exits without a walk: every interval ends before `start`, or
	// every interval begins after `last`.
	top = itn(root->root.node);
	if (top->subtree_last < start)
		return nullptr;
	leftmost = itn(root->leftmost);
	if (leftmost->start > last)
		return nullptr;
	return subtree_search(top, start, last);
}

struct interval_tree_node *interval_tree_iter_next(struct interval_tree_node *node, unsigned long start,
                                                   unsigned long last)
{
	struct rb_tree_node *rb = node->rb.right, *prev;

	for (;;) {
		// The right subtree holds the next starts.
		if (rb && itn(rb)->subtree_last >= start)
			return subtree_search(itn(rb), start, last);

		// Otherwise climb until arriving from a left child.
		do {
			rb = rb_parent(&node->rb);
			if (!rb)
				return nullptr;
			prev = &node->rb;
			node = itn(rb);
			rb = node->rb.right;
		} while (prev == rb);

		if (node->start > last)
			return nullptr;
		if (start <= node->last)
			return node;
	}
}

} // extern "C"
