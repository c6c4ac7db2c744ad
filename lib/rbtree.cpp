// Red-black tree rebalancing and walks.
//
// Invariants: the root is black; a red node has no red child; every path from
// a node down to its null leaves holds the same number of black nodes.
//
// Both rebalancing loops are written once for a "side" chosen at compile
// time and instantiated for both mirror images. Every child link and parent
// word is written with a single-copy store, and a rotation first detaches the
// moving subtree and links the new subtree top into its parent last, so that
// a reader walking child links without the lock (validating afterwards with a
// sequence counter) may take a wrong path but never meets a loop.
#include <zorva/rbtree_augmented.h>
#include <zorva/rcupdate.h>

namespace {

// The child on side L (true: left) and on the other side.
template <bool L> inline rb_tree_node *&side(rb_tree_node *n)
{
	if constexpr (L)
		return n->left;
	else
		return n->right;
}

inline void set_black(rb_tree_node *n) { n->parent_color |= RB_BLACK; }

// `new_top` takes `old_top`'s parent and colour; `old_top` hangs below it
// with `color`; the parent's link (or the root) is pointed at `new_top`.
inline void rotate_set_parents(rb_tree_node *old_top, rb_tree_node *new_top, rb_tree_root *root,
                               unsigned long color)
{
	rb_tree_node *parent = rb_parent(old_top);

	new_top->parent_color = old_top->parent_color;
	rb_set_parent_color(old_top, new_top, color);
	__rb_change_child(old_top, new_top, parent, root);
}

struct no_rotate_callback {
	void operator()(rb_tree_node *, rb_tree_node *) const {}
};

struct rotate_callback {
	rb_augment_rotate_t fn;
	void operator()(rb_tree_node *old_top, rb_tree_node *new_top) const { fn(old_top, new_top); }
};

// One step of the insertion fixup for a red `node` whose red `parent` is the
// child on side L of the grandparent. Returns true when the loop must go on
// (with `node` and `parent` moved two levels up).
template <bool L, class Rotate>
inline bool insert_step(rb_tree_node *&node, rb_tree_node *&parent, rb_tree_root *root, Rotate rotate)
{
	rb_tree_node *gparent = rb_parent(parent);
	rb_tree_node *uncle = side<!L>(gparent);
	rb_tree_node *moved;

	if (uncle && rb_is_red(uncle)) {
		// Red uncle: push the grandparent's black down one level and go on
		// from the grandparent, which is now red.
		rb_set_parent_color(uncle, gparent, RB_BLACK);
		rb_set_parent_color(parent, gparent, RB_BLACK);
		node = gparent;
		parent = rb_parent(node);
		rb_set_parent_color(node, parent, RB_RED);
		return true;
	}

	moved = side<!L>(parent);
	if (node == moved) {
		// Inner child: rotate at the parent so that the parent becomes the
		// node's outer child, then treat the node as the parent.
		moved = side<L>(node);
		WRITE_ONCE(side<!L>(parent), moved);
		WRITE_ONCE(side<L>(node), parent);
		if (moved)
			rb_set_parent_color(moved, parent, RB_BLACK);
		rb_set_parent_color(parent, node, RB_RED);
		rotate(parent, node);
		parent = node;
		moved = side<!L>(node);
	}

	// Outer child: rotate at the grandparent towards the uncle's side; the
	// parent takes the grandparent's place as black, the grandparent turns
	// red below it.
	WRITE_ONCE(side<L>(gparent), moved);
	WRITE_ONCE(side<!L>(parent), gparent);
	if (moved)
		rb_set_parent_color(moved, gparent, RB_BLACK);
	rotate_set_parents(gparent, parent, root, RB_RED);
	rotate(gparent, parent);
	return false;
}

template <class Rotate>
inline void insert_fixup(rb_tree_node *node, rb_tree_root *root, Rotate rotate)
{
	rb_tree_node *parent = rb_parent(node);

	for (;;) {
		if (!parent) {
			// The node is the root: the tree grew by one black level.
			rb_set_parent_color(node, nullptr, RB_BLACK);
			return;
		}
		if (rb_is_black(parent))
			return;
		// A red parent is never the root, so the grandparent exists.
		bool more = parent == rb_parent(parent)->left ? insert_step<true>(node, parent, root, rotate)
		                                              : insert_step<false>(node, parent, root, rotate);
		if (!more)
			return;
	}
}

// One step of the erase fixup: the subtree on side L of `parent` (which may
// be empty) is short of one black node. Returns true when the shortage moved
// one level up (`node` and `parent` updated).
template <bool L, class Rotate>
inline bool erase_step(rb_tree_node *&node, rb_tree_node *&parent, rb_tree_root *root, Rotate rotate)
{
	rb_tree_node *sibling = side<!L>(parent);
	rb_tree_node *far, *near;

	if (rb_is_red(sibling)) {
		// Red sibling: rotate at the parent towards the short side so that
		// the sibling's black near child becomes the new sibling.
		near = side<L>(sibling);
		WRITE_ONCE(side<!L>(parent), near);
		WRITE_ONCE(side<L>(sibling), parent);
		rb_set_parent_color(near, parent, RB_BLACK);
		rotate_set_parents(parent, sibling, root, RB_RED);
		rotate(parent, sibling);
		sibling = near;
	}

	far = side<!L>(sibling);
	if (!far || rb_is_black(far)) {
		near = side<L>(sibling);
		if (!near || rb_is_black(near)) {
			// Both of the sibling's children are black: the sibling turns
			// red, which makes the parent's whole subtree short.
			rb_set_parent_color(sibling, parent, RB_RED);
			if (rb_is_red(parent)) {
				set_black(parent);
				return false;
			}
			node = parent;
			parent = rb_parent(node);
			return parent != nullptr;
		}
		// Red near child, black far child: rotate at the sibling so that
		// the near child becomes the sibling and the old sibling its far
		// child; the last rotation settles the colours.
		far = side<!L>(near);
		WRITE_ONCE(side<L>(sibling), far);
		WRITE_ONCE(side<!L>(near), sibling);
		WRITE_ONCE(side<!L>(parent), near);
		if (far)
			rb_set_parent_color(far, sibling, RB_BLACK);
		rotate(sibling, near);
		far = sibling;
		sibling = near;
	}

	// Red far child: rotate at the parent towards the short side. The
	// sibling takes the parent's place and colour; the parent and the far
	// child turn black.
	near = side<L>(sibling);
	WRITE_ONCE(side<!L>(parent), near);
	WRITE_ONCE(side<L>(sibling), parent);
	rb_set_parent_color(far, sibling, RB_BLACK);
	if (near)
		rb_set_parent(near, parent);
	rotate_set_parents(parent, sibling, root, RB_BLACK);
	rotate(parent, sibling);
	return false;
}

template <class Rotate>
inline void erase_fixup(rb_tree_node *parent, rb_tree_root *root, Rotate rotate)
{
	// `node` is the short subtree's top (null at first: the removed black
	// leaf position). A non-short sibling is never empty, so comparing with
	// the right child tells which side is short.
	rb_tree_node *node = nullptr;

	for (;;) {
		bool more = node != parent->right ? erase_step<true>(node, parent, root, rotate)
		                                  : erase_step<false>(node, parent, root, rotate);
		if (!more)
			return;
	}
}

struct no_augment {
	void copy(rb_tree_node *, rb_tree_node *) const {}
	void propagate(rb_tree_node *, rb_tree_node *) const {}
};

// Leftmost node of the subtree at `node`, descending to the right only where
// there is no left child: the first node of a post-order walk.
rb_tree_node *postorder_descend(const rb_tree_node *node)
{
	for (;;) {
		if (node->left)
			node = node->left;
		else if (node->right)
			node = node->right;
		else
			return const_cast<rb_tree_node *>(node);
	}
}

} // namespace

extern "C" {

void rb_insert_color(struct rb_tree_node *node, struct rb_tree_root *root)
{
	insert_fixup(node, root, no_rotate_callback{});
}

void rb_insert_color_cached(struct rb_tree_node *node, struct rb_tree_root_cached *root, bool leftmost)
{
	if (leftmost)
		root->leftmost = node;
	insert_fixup(node, &root->root, no_rotate_callback{});
}

void __rb_insert_augmented(struct rb_tree_node *node, struct rb_tree_root *root, bool newleft,
                           struct rb_tree_node **leftmost, rb_augment_rotate_t rotate)
{
	if (newleft)
		*leftmost = node;
	insert_fixup(node, root, rotate_callback{rotate});
}

void rb_erase(struct rb_tree_node *node, struct rb_tree_root *root)
{
	struct rb_tree_node *rebalance = __rb_erase_unlink(node, root, nullptr, no_augment{});

	if (rebalance)
		erase_fixup(rebalance, root, no_rotate_callback{});
}

void rb_erase_cached(struct rb_tree_node *node, struct rb_tree_root_cached *root)
{
	struct rb_tree_node *rebalance = __rb_erase_unlink(node, &root->root, &root->leftmost, no_augment{});

	if (rebalance)
		erase_fixup(rebalance, &root->root, no_rotate_callback{});
}

void __rb_erase_color(struct rb_tree_node *parent, struct rb_tree_root *root, rb_augment_rotate_t rotate)
{
	erase_fixup(parent, root, rotate_callback{rotate});
}

struct rb_tree_node *rb_first(const struct rb_tree_root *root)
{
	struct rb_tree_node *n = root->node;

	if (!n)
		return nullptr;
	while (n->left)
		n = n->left;
	return n;
}

struct rb_tree_node *rb_last(const struct rb_tree_root *root)
{
	struct rb_tree_node *n = root->node;

	if (!n)
		return nullptr;
	while (n->right)
		n = n->right;
	return n;
}

struct rb_tree_node *rb_next(const struct rb_tree_node *node)
{
	struct rb_tree_node *parent;

	if (RB_EMPTY_NODE(node))
		return nullptr;
	if (node->right) {
		// The leftmost node of the right subtree.
		node = node->right;
		while (node->left)
			node = node->left;
		return const_cast<rb_tree_node *>(node);
	}
	// Otherwise the first ancestor reached from its left side.
	while ((parent = rb_parent(node)) && node == parent->right)
		node = parent;
	return parent;
}

struct rb_tree_node *rb_prev(const struct rb_tree_node *node)
{
	struct rb_tree_node *parent;

	if (RB_EMPTY_NODE(node))
		return nullptr;
	if (node->left) {
		node = node->left;
		while (node->right)
			node = node->right;
		return const_cast<rb_tree_node *>(node);
	}
	while ((parent = rb_parent(node)) && node == parent->left)
		node = parent;
	return parent;
}

struct rb_tree_node *rb_first_postorder(const struct rb_tree_root *root)
{
	return root->node ? postorder_descend(root->node) : nullptr;
}

struct rb_tree_node *rb_next_postorder(const struct rb_tree_node *node)
{
	struct rb_tree_node *parent;

	if (!node)
		return nullptr;
	parent = rb_parent(node);
	// Coming up from a left child with a right sibling: that sibling's
	// subtree comes next; otherwise the parent itself.
	if (parent && node == parent->left && parent->right)
		return postorder_descend(parent->right);
	return parent;
}

void rb_replace_node(struct rb_tree_node *victim, struct rb_tree_node *replacement, struct rb_tree_root *root)
{
	struct rb_tree_node *parent = rb_parent(victim);

	*replacement = *victim;
	if (victim->left)
		rb_set_parent(victim->left, replacement);
	if (victim->right)
		rb_set_parent(victim->right, replacement);
	__rb_change_child(victim, replacement, parent, root);
}

void rb_replace_node_rcu(struct rb_tree_node *victim, struct rb_tree_node *replacement, struct rb_tree_root *root)
{
	struct rb_tree_node *parent = rb_parent(victim);

	// Fill the new node completely, then publish it with a release store:
	// a reader sees either the old node or the whole new one.
	*replacement = *victim;
	if (victim->left)
		rb_set_parent(victim->left, replacement);
	if (victim->right)
		rb_set_parent(victim->right, replacement);
	if (!parent)
		rcu_assign_pointer(root->node, replacement);
	else if (parent->left == victim)
		rcu_assign_pointer(parent->left, replacement);
	else
		rcu_assign_pointer(parent->right, replacement);
}

} // extern "C"
