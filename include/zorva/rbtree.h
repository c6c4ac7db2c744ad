// Intrusive red-black trees.
//
// The user embeds an rb_tree_node in its record, walks the tree with its own
// comparison to find where a new node belongs, links it there with
// rb_link_node() and then calls rb_insert_color() (or a cached or augmented
// form) to restore the balance. The library never compares keys and never
// allocates. The tree has no lock of its own: users serialise writers.
#pragma once

#include <zorva/types.h>
#include <zorva/kernel.h>

// Three words: the parent's address with the node's colour in bit 0 (0 red,
// 1 black; bit 1 always clear), then the right and the left child.
struct rb_tree_node {
	unsigned long parent_color;
	struct rb_tree_node *right;
	struct rb_tree_node *left;
} __aligned(sizeof(long));

struct rb_tree_root {
	struct rb_tree_node *node;
};

// A tree that also remembers its leftmost (smallest) node.
struct rb_tree_root_cached {
	struct rb_tree_root root;
	struct rb_tree_node *leftmost;
};

#define RB_ROOT {nullptr}
#define RB_ROOT_CACHED {{nullptr}, nullptr}

#define rb_parent(n) ((struct rb_tree_node *)((n)->parent_color & ~3UL))
#define rb_entry(ptr, type, member) container_of(ptr, type, member)
#define rb_entry_safe(ptr, type, member) \
	({ __typeof__(ptr) ____ptr = (ptr); ____ptr ? rb_entry(____ptr, type, member) : NULL; })

#define RB_EMPTY_ROOT(root) (READ_ONCE((root)->node) == NULL)
// A node that its user marked as not linked into any tree points to itself.
#define RB_EMPTY_NODE(n) ((n)->parent_color == (unsigned long)(n))
#define RB_CLEAR_NODE(n) ((n)->parent_color = (unsigned long)(n))

#define rb_first_cached(r) ((r)->leftmost)

__BEGIN_C
void rb_insert_color(struct rb_tree_node *node, struct rb_tree_root *root);
void rb_insert_color_cached(struct rb_tree_node *node, struct rb_tree_root_cached *root, bool leftmost);
void rb_erase(struct rb_tree_node *node, struct rb_tree_root *root);
void rb_erase_cached(struct rb_tree_node *node, struct rb_tree_root_cached *root);

struct rb_tree_node *rb_first(const struct rb_tree_root *root);
struct rb_tree_node *rb_last(const struct rb_tree_root *root);
struct rb_tree_node *rb_next(const struct rb_tree_node *node);
struct rb_tree_node *rb_prev(const struct rb_tree_node *node);

// Post-order: children before their parent, so a walk may free each node it
// has passed (but must not touch it again).
struct rb_tree_node *rb_first_postorder(const struct rb_tree_root *root);
struct rb_tree_node *rb_next_postorder(const struct rb_tree_node *node);

// `replacement` takes `victim`'s place; it must sort in the same place.
void rb_replace_node(struct rb_tree_node *victim, struct rb_tree_node *replacement, struct rb_tree_root *root);
// The same, publishing `replacement` for RCU readers only once it is complete.
void rb_replace_node_rcu(struct rb_tree_node *victim, struct rb_tree_node *replacement, struct rb_tree_root *root);
__END_C

// Links a new red leaf at `*link`, the child slot of `parent` (or the root)
// that the user's search ended on. The caller then rebalances.
static inline void rb_link_node(struct rb_tree_node *node, struct rb_tree_node *parent, struct rb_tree_node **link)
{
	node->parent_color = (unsigned long)parent;
	node->left = node->right = nullptr;
	*link = node;
}
