// Interval trees: closed intervals [start, last] in an augmented red-black
// tree ordered by start, each node carrying the largest `last` of its
// subtree, so that every interval overlapping a query range is found in
// order of start without visiting disjoint subtrees. Users serialise access.
#pragma once

#include <zorva/rbtree.h>

struct interval_tree_node {
	struct rb_tree_node rb;
	unsigned long start;
	unsigned long last;         // inclusive
	unsigned long subtree_last; // largest `last` in this node's subtree
};

__BEGIN_C
void interval_tree_insert(struct interval_tree_node *node, struct rb_tree_root_cached *root);
void interval_tree_remove(struct interval_tree_node *node, struct rb_tree_root_cached *root);
// The first node overlapping [start, last] in order of start, or null.
struct interval_tree_node *interval_tree_iter_first(struct rb_tree_root_cached *root, unsigned long start,
                                                    unsigned long last);
// The next node after `node` overlapping [start, last], or null.
struct interval_tree_node *interval_tree_iter_next(struct interval_tree_node *node, unsigned long start,
                                                   unsigned long last);
__END_C
