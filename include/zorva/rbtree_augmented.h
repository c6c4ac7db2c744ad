// Augmented red-black trees: every node carries a value computed from its
// subtree (an interval tree's largest end, for example). The user keeps it up
// to date through three callbacks; the rebalancing code calls `rotate` after
// each rotation, and the unlinking part of an erase (inline below) calls
// `copy` and `propagate`.
//
// Also the colour helpers that the inline erase and the library share.
#pragma once

#include <zorva/rbtree.h>

#define RB_RED 0UL
#define RB_BLACK 1UL

#define __rb_parent(pc) ((struct rb_tree_node *)((pc) & ~3UL))
#define __rb_color(pc) ((pc) & 1UL)
#define __rb_is_black(pc) __rb_color(pc)
#define __rb_is_red(pc) (!__rb_color(pc))
#define rb_color(n) __rb_color((n)->parent_color)
#define rb_is_red(n) __rb_is_red((n)->parent_color)
#define rb_is_black(n) __rb_is_black((n)->parent_color)

struct rb_augment_ops {
	// Recomputes the value from `node` up to, not including, `stop`.
	void (*propagate)(struct rb_tree_node *node, struct rb_tree_node *stop);
	// `to` takes the value of `from`.
	void (*copy)(struct rb_tree_node *from, struct rb_tree_node *to);
	// `new_top` took the place of `old_top` in a rotation: it gets the old
	// value of `old_top`, which is recomputed.
	void (*rotate)(struct rb_tree_node *old_top, struct rb_tree_node *new_top);
};

typedef void (*rb_augment_rotate_t)(struct rb_tree_node *old_top, struct rb_tree_node *new_top);

__BEGIN_C
// Insertion rebalancing for augmented trees. The caller has linked `node`
// and propagated its value from the new node's parent to the root. When
// `newleft` is true `node` is stored as the new leftmost node in `*leftmost`.
void __rb_insert_augmented(struct rb_tree_node *node, struct rb_tree_root *root, bool newleft,
                           struct rb_tree_node **leftmost, rb_augment_rotate_t rotate);
// Erase rebalancing, started at the parent of the position that is short of
// one black node.
void __rb_erase_color(struct rb_tree_node *parent, struct rb_tree_root *root, rb_augment_rotate_t rotate);
__END_C

static inline void rb_set_parent(struct rb_tree_node *n, struct rb_tree_node *parent)
{
	n->parent_color = rb_color(n) | (unsigned long)parent;
}

static inline void rb_set_parent_color(struct rb_tree_node *n, struct rb_tree_node *parent, unsigned long color)
{
	n->parent_color = (unsigned long)parent | color;
}

// Points the link that led to `old` (in `parent`, or the root) at `repl`.
static inline void __rb_change_child(struct rb_tree_node *old, struct rb_tree_node *repl,
                                     struct rb_tree_node *parent, struct rb_tree_root *root)
{
	if (parent) {
		if (parent->left == old)
			WRITE_ONCE(parent->left, repl);
		else
			WRITE_ONCE(parent->right, repl);
	} else {
		WRITE_ONCE(root->node, repl);
	}
}

// The unlinking half of an erase, shared by plain and augmented trees. `Aug`
// has copy(from, to) and propagate(node, stop) (empty for plain trees, where
// the calls vanish). When `leftmost` is given and `node` is the cached
// leftmost node, the cache moves to its successor first. Returns the parent
// of the position that became short of one black node, or null when the
// colours are already settled.
template <class Aug>
static __always_inline struct rb_tree_node *__rb_erase_unlink(struct rb_tree_node *node, struct rb_tree_root *root,
                                                              struct rb_tree_node **leftmost, const Aug &aug)
{
	struct rb_tree_node *right = node->right, *left = node->left;
	struct rb_tree_node *parent, *rebalance, *fix_from;
	unsigned long pc = node->parent_color;

	if (leftmost && *leftmost == node)
		*leftmost = rb_next(node);

	if (!left || !right) {
		// At most one child: it takes the node's place and its parent-and-
		// colour word. A lone child is red under a black node, so the word
		// makes it black and nothing more is needed.
		struct rb_tree_node *child = left ? left : right;

		parent = __rb_parent(pc);
		if (child)
			child->parent_color = pc;
		__rb_change_child(node, child, parent, root);
		rebalance = (!child && __rb_is_black(pc)) ? parent : nullptr;
		fix_from = parent;
	} else {
		// Two children: the in-order successor (leftmost of the right
		// subtree) is unlinked and takes the node's place and colour.
		struct rb_tree_node *successor = right, *succ_parent, *succ_child;
		unsigned long succ_pc;

		if (!right->left) {
			succ_parent = successor;
			succ_child = successor->right;
			aug.copy(node, successor);
		} else {
			do {
				succ_parent = successor;
				successor = successor->left;
			} while (successor->left);
			succ_child = successor->right;
			WRITE_ONCE(succ_parent->left, succ_child);
			WRITE_ONCE(successor->right, right);
			rb_set_parent(right, successor);
			aug.copy(node, successor);
			aug.propagate(succ_parent, successor);
		}
		WRITE_ONCE(successor->left, left);
		rb_set_parent(left, successor);
		succ_pc = successor->parent_color;
		successor->parent_color = pc;
		__rb_change_child(node, successor, __rb_parent(pc), root);
		if (succ_child) {
			rb_set_parent_color(succ_child, succ_parent, RB_BLACK);
			rebalance = nullptr;
		} else {
			rebalance = __rb_is_black(succ_pc) ? succ_parent : nullptr;
		}
		fix_from = successor;
	}
	aug.propagate(fix_from, nullptr);
	return rebalance;
}

// Adapts an rb_augment_ops table to the unlinking template.
struct rb_augment_calls {
	const struct rb_augment_ops *ops;
	void copy(struct rb_tree_node *from, struct rb_tree_node *to) const { ops->copy(from, to); }
	void propagate(struct rb_tree_node *node, struct rb_tree_node *stop) const { ops->propagate(node, stop); }
};

static __always_inline void rb_erase_augmented(struct rb_tree_node *node, struct rb_tree_root *root,
                                               const struct rb_augment_ops *ops)
{
	struct rb_tree_node *rebalance = __rb_erase_unlink(node, root, nullptr, rb_augment_calls{ops});

	if (rebalance)
		__rb_erase_color(rebalance, root, ops->rotate);
}

static __always_inline void rb_erase_augmented_cached(struct rb_tree_node *node, struct rb_tree_root_cached *root,
                                                      const struct rb_augment_ops *ops)
{
	struct rb_tree_node *rebalance = __rb_erase_unlink(node, &root->root, &root->leftmost, rb_augment_calls{ops});

	if (rebalance)
		__rb_erase_color(rebalance, &root->root, ops->rotate);
}

// The caller has linked `node` and raised the augmented values on the path
// from its parent to the root.
static inline void rb_insert_augmented(struct rb_tree_node *node, struct rb_tree_root *root,
                                       const struct rb_augment_ops *ops)
{
	__rb_insert_augmented(node, root, false, nullptr, ops->rotate);
}

static inline void rb_insert_augmented_cached(struct rb_tree_node *node, struct rb_tree_root_cached *root,
                                              bool newleft, const struct rb_augment_ops *ops)
{
	__rb_insert_augmented(node, &root->root, newleft, &root->leftmost, ops->rotate);
}

// Declares the three callbacks and their table `name` for the common case of
// a value `augfield` (of type `valtype`) in records of type `type` linked
// through `rbfield`, where `compute`(record) gives the value of a record from
// its own data and its children's values.
#define RB_DECLARE_AUGMENT_OPS(storage, name, type, rbfield, valtype, augfield, compute)      \
	static void name##_propagate(struct rb_tree_node *rb, struct rb_tree_node *stop)          \
	{                                                                                         \
		while (rb != stop) {                                                                  \
			type *n = rb_entry(rb, type, rbfield);                                            \
			valtype v = compute(n);                                                           \
			if (n->augfield == v)                                                             \
				break;                                                                        \
			n->augfield = v;                                                                  \
			rb = rb_parent(&n->rbfield);                                                      \
		}                                                                                     \
	}                                                                                         \
	static void name##_copy(struct rb_tree_node *from, struct rb_tree_node *to)               \
	{                                                                                         \
		rb_entry(to, type, rbfield)->augfield = rb_entry(from, type, rbfield)->augfield;      \
	}                                                                                         \
	static void name##_rotate(struct rb_tree_node *old_top, struct rb_tree_node *new_top)     \
	{                                                                                         \
		type *o = rb_entry(old_top, type, rbfield);                                           \
		rb_entry(new_top, type, rbfield)->augfield = o->augfield;                             \
		o->augfield = compute(o);                                                             \
	}                                                                                         \
	storage const struct rb_augment_ops name = {name##_propagate, name##_copy, name##_rotate}
