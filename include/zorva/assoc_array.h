// Associative array: a radix tree over index keys of any length, read by the
// user's callbacks in 64-bit chunks. Nodes have 16 slots (4 key bits per
// level); shortcuts skip runs of levels that every key below them shares.
// Readers run under RCU. A change is prepared first (everything it needs is
// allocated, which may fail) and then committed (which cannot fail and
// publishes the change with ordered stores); what it replaces is freed after
// a grace period.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/rcupdate.h>

#define ASSOC_ARRAY_FAN_OUT 16
#define ASSOC_ARRAY_FAN_MASK (ASSOC_ARRAY_FAN_OUT - 1)
#define ASSOC_ARRAY_LEVEL_STEP 4
#define ASSOC_ARRAY_KEY_CHUNK_SIZE 64

// A slot or back pointer. The low two bits say what it points to: bit 0
// clear, a leaf (the user's object, at least 4-byte aligned); bit 0 set and
// bit 1 clear, a node; both set, a shortcut.
struct assoc_array_ptr;

struct assoc_array {
	struct assoc_array_ptr *root;  // a node or a shortcut, or null
	unsigned long nr_leaves_on_tree;
};

struct assoc_array_ops {
	// The 64-bit chunk of the index key that holds bit `level`.
	unsigned long (*get_key_chunk)(const void *index_key, int level);
	// The same for an object's key.
	unsigned long (*get_object_key_chunk)(const void *object, int level);
	// Whether the object's key equals the index key.
	bool (*compare_object)(const void *object, const void *index_key);
	// The bit position of the first difference between the object's key and
	// the index key (never negative when they differ).
	int (*diff_objects)(const void *object, const void *index_key);
	void (*free_object)(void *object);
};

struct assoc_array_node {
	struct assoc_array_ptr *back_pointer;  // parent node or shortcut; null at the root
	u8 parent_slot;
	struct assoc_array_ptr *slots[ASSOC_ARRAY_FAN_OUT];
	unsigned long nr_leaves_on_branch;
};

struct assoc_array_shortcut {
	struct assoc_array_ptr *back_pointer;
	int parent_slot;
	int skip_to_level;  // the level of the node it leads to, a multiple of 4
	struct assoc_array_ptr *next_node;
	// The key's chunks from the root up to skip_to_level; bits at and above
	// skip_to_level in the last chunk are zero.
	unsigned long index_key[];
};

// One prepared change.
struct assoc_array_edit {
	struct rcu_head rcu;
	struct assoc_array *array;
	const struct assoc_array_ops *ops;
	const struct assoc_array_ops *ops_for_excised_subtree;  // null: keep its leaves
	struct assoc_array_ptr *leaf;
	struct assoc_array_ptr **leaf_p;
	struct assoc_array_ptr *dead_leaf;
	struct assoc_array_ptr *new_meta[3];
	struct assoc_array_ptr *excised_meta[1];
	struct assoc_array_ptr *excised_subtree;
	struct assoc_array_ptr **set_backpointers[ASSOC_ARRAY_FAN_OUT];
	struct assoc_array_ptr *set_backpointers_to;
	struct assoc_array_node *adjust_count_on;
	long adjust_count_by;
	struct {
		struct assoc_array_ptr **ptr;
		struct assoc_array_ptr *to;
	} set[2];
	// The parent slot to change: a node's or, when the block that moves is
	// a shortcut, a shortcut's.
	struct {
		u8 *p;
		int *shortcut_p;
		u8 to;
	} set_parent_slot[1];
	u8 segment_cache[ASSOC_ARRAY_FAN_OUT + 1];
};

static inline bool assoc_array_ptr_is_meta(const struct assoc_array_ptr *x)
{
	return (unsigned long)x & 1;
}
static inline bool assoc_array_ptr_is_leaf(const struct assoc_array_ptr *x)
{
	return !assoc_array_ptr_is_meta(x);
}
static inline bool assoc_array_ptr_is_shortcut(const struct assoc_array_ptr *x)
{
	return ((unsigned long)x & 3) == 3;
}
static inline bool assoc_array_ptr_is_node(const struct assoc_array_ptr *x)
{
	return ((unsigned long)x & 3) == 1;
}

static inline void *assoc_array_ptr_to_leaf(const struct assoc_array_ptr *x) { return (void *)x; }
static inline struct assoc_array_node *assoc_array_ptr_to_node(const struct assoc_array_ptr *x)
{
	return (struct assoc_array_node *)((unsigned long)x - 1);
}
static inline struct assoc_array_shortcut *assoc_array_ptr_to_shortcut(const struct assoc_array_ptr *x)
{
	return (struct assoc_array_shortcut *)((unsigned long)x - 3);
}
static inline struct assoc_array_ptr *assoc_array_leaf_to_ptr(const void *p)
{
	return (struct assoc_array_ptr *)p;
}
static inline struct assoc_array_ptr *assoc_array_node_to_ptr(const struct assoc_array_node *p)
{
	return (struct assoc_array_ptr *)((unsigned long)p | 1);
}
static inline struct assoc_array_ptr *assoc_array_shortcut_to_ptr(const struct assoc_array_shortcut *p)
{
	return (struct assoc_array_ptr *)((unsigned long)p | 3);
}

static inline void assoc_array_init(struct assoc_array *array)
{
	array->root = nullptr;
	array->nr_leaves_on_tree = 0;
}

__BEGIN_C
void *assoc_array_lookup(const struct assoc_array *array, const struct assoc_array_ops *ops,
                         const void *index_key);
int assoc_array_for_each(const struct assoc_array *array,
                         int (*iterator)(const void *object, void *data), void *data);
struct assoc_array_edit *assoc_array_prepare_insert(struct assoc_array *array,
                                                    const struct assoc_array_ops *ops,
                                                    const void *index_key, void *object);
struct assoc_array_edit *assoc_array_prepare_delete(struct assoc_array *array,
                                                    const struct assoc_array_ops *ops,
                                                    const void *index_key);
struct assoc_array_edit *assoc_array_prepare_clear(struct assoc_array *array,
                                                   const struct assoc_array_ops *ops);
void assoc_array_commit_edit(struct assoc_array_edit *edit);
void assoc_array_discard_edit(struct assoc_array_edit *edit);
void assoc_array_free_all(struct assoc_array *array, const struct assoc_array_ops *ops);
int assoc_array_collect_garbage(struct assoc_array *array, const struct assoc_array_ops *ops,
                                bool (*keep)(void *object, void *data), void *data);
__END_C
