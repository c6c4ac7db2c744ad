// Associative array.
//
// Levels: a node at level L selects its slot with key bits L..L+3; whatever
// hangs in that slot is at level L + 4. A shortcut at level L checks that the
// key matches its stored chunks on bits L up to its skip-to level and leads
// to the node at that level. Metadata pointers (nodes, shortcuts) sit in the
// slot their keys select; leaves may sit in any other slot, so a lookup that
// ends at a node scans all of the node's leaves. A node holding only leaves
// is therefore correct at any level, which is what lets shortcuts above small
// nodes be removed.
//
// Writers are serialised by the user. Readers run under RCU and see each
// change either whole or not at all: everything new is built off to the side
// and published by the commit's ordered stores.
#include <zorva/assoc_array.h>
#include <zorva/bug.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/kernel.h>
#include <zorva/slab.h>
#include <zorva/string.h>

namespace {

using ptr_t = struct assoc_array_ptr *;

constexpr int fan_out = ASSOC_ARRAY_FAN_OUT;
constexpr int level_step = ASSOC_ARRAY_LEVEL_STEP;
constexpr int chunk_bits = ASSOC_ARRAY_KEY_CHUNK_SIZE;
// A subtree with at most this many leaves (counting one about to be
// deleted) fits in one node after the deletion.
constexpr unsigned long collapse_limit = fan_out + 1;
constexpr u8 segment_meta = 0xff;

bool is_meta(ptr_t p) { return assoc_array_ptr_is_meta(p); }
bool is_leaf(ptr_t p) { return p && assoc_array_ptr_is_leaf(p); }
bool is_shortcut(ptr_t p) { return assoc_array_ptr_is_shortcut(p); }
struct assoc_array_node *to_node(ptr_t p) { return assoc_array_ptr_to_node(p); }
struct assoc_array_shortcut *to_shortcut(ptr_t p) { return assoc_array_ptr_to_shortcut(p); }
ptr_t node_ptr(struct assoc_array_node *n) { return assoc_array_node_to_ptr(n); }
ptr_t shortcut_ptr(struct assoc_array_shortcut *s) { return assoc_array_shortcut_to_ptr(s); }
void *meta_block(ptr_t p) { return (void *)((unsigned long)p & ~3UL); }

template <class T> T load_acquire(T *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }

// The write barrier between the commit's steps.
void write_barrier() { __atomic_thread_fence(__ATOMIC_RELEASE); }

int slot_at(unsigned long chunk, int level) { return (chunk >> (level % chunk_bits)) & ASSOC_ARRAY_FAN_MASK; }

int shortcut_chunks(int skip_to_level) { return DIV_ROUND_UP(skip_to_level, chunk_bits); }

size_t shortcut_size(int skip_to_level)
{
	return sizeof(struct assoc_array_shortcut) + shortcut_chunks(skip_to_level) * sizeof(unsigned long);
}

// Clears the bits at and above the skip-to level in a shortcut's last chunk.
void shortcut_trim(struct assoc_array_shortcut *s)
{
	int bits = s->skip_to_level % chunk_bits;
	if (bits)
		s->index_key[shortcut_chunks(s->skip_to_level) - 1] &= (1UL << bits) - 1;
}

ptr_t *back_pointer_field(ptr_t p)
{
	return is_shortcut(p) ? &to_shortcut(p)->back_pointer : &to_node(p)->back_pointer;
}

// The node a chain of shortcuts leads to.
struct assoc_array_node *node_below(ptr_t p)
{
	while (is_shortcut(p))
		p = to_shortcut(p)->next_node;
	return to_node(p);
}

// The node above a back pointer, skipping shortcuts; null at the top.
struct assoc_array_node *node_above(ptr_t back)
{
	while (back && is_shortcut(back))
		back = to_shortcut(back)->back_pointer;
	return back ? to_node(back) : nullptr;
}

// Where a metadata block with this back pointer and parent slot is linked
// from: its parent node's slot, its parent shortcut's next pointer, or the
// root.
ptr_t *link_of(ptr_t back, int parent_slot, ptr_t *root)
{
	if (!back)
		return root;
	if (is_shortcut(back))
		return &to_shortcut(back)->next_node;
	return &to_node(back)->slots[parent_slot];
}

bool node_has_meta(const struct assoc_array_node *n)
{
	for (int i = 0; i < fan_out; i++)
		if (n->slots[i] && is_meta(n->slots[i]))
			return true;
	return false;
}

// The key chunks the walk needs, fetched when it enters a new chunk.
struct key_reader {
	const struct assoc_array_ops *ops;
	const void *index_key;
	long index;
	unsigned long chunk;

	unsigned long at(int level)
	{
		if (index != level / chunk_bits) {
			index = level / chunk_bits;
			chunk = ops->get_key_chunk(index_key, level);
		}
		return chunk;
	}
};

enum class walk_status { tree_empty, terminal_node, wrong_shortcut };

struct walk_result {
	struct {
		struct assoc_array_node *node;
		int level;
		int slot;  // the key's slot at this node
	} terminal_node;
	struct {
		struct assoc_array_shortcut *shortcut;
		int level;              // the shortcut's level
		int sc_level;           // where the comparison of the differing chunk began
		unsigned long sc_segments;
		unsigned long dissimilarity;
	} wrong_shortcut;
};

// Follows the key from the root to the node where it ends (the slot its bits
// select holds no node or shortcut), or to the shortcut it does not match.
walk_status walk(const struct assoc_array *array, const struct assoc_array_ops *ops,
                 const void *index_key, walk_result *result)
{
	key_reader key = {ops, index_key, -1, 0};
	ptr_t cursor = READ_ONCE(array->root);
	int level = 0;

	if (!cursor)
		return walk_status::tree_empty;
	for (;;) {
		if (is_shortcut(cursor)) {
			struct assoc_array_shortcut *s = to_shortcut(cursor);
			int skip_to = s->skip_to_level;
			for (int sc_level = level; sc_level < skip_to;
			     sc_level = ALIGN_DOWN(sc_level, chunk_bits) + chunk_bits) {
				unsigned long stored = s->index_key[sc_level / chunk_bits];
				unsigned long dissimilarity = key.at(sc_level) ^ stored;
				if (ALIGN_DOWN(sc_level, chunk_bits) + chunk_bits > skip_to)
					dissimilarity &= (1UL << (skip_to % chunk_bits)) - 1;
				if (dissimilarity) {
					result->wrong_shortcut = {s, level, sc_level, stored, dissimilarity};
					return walk_status::wrong_shortcut;
				}
			}
			level = skip_to;
			cursor = READ_ONCE(s->next_node);
			continue;
		}
		struct assoc_array_node *node = to_node(cursor);
		int slot = slot_at(key.at(level), level);
		ptr_t ptr = READ_ONCE(node->slots[slot]);
		if (!ptr || !is_meta(ptr)) {
			result->terminal_node = {node, level, slot};
			return walk_status::terminal_node;
		}
		cursor = ptr;
		level += level_step;
	}
}

// Calls the iterator for every leaf of the subtree at root. At each node the
// leaves come first and the subtrees after, so that a concurrent split of the
// node, which moves leaves down into a new child, cannot hide one.
// `stop` is the back pointer above root: reaching it ends the walk.
int subtree_iterate(ptr_t root, ptr_t stop, int (*iterator)(const void *object, void *data),
                    void *data)
{
	ptr_t cursor = root;
	struct assoc_array_node *node;
	int slot;

begin_node:
	while (is_shortcut(cursor))
		cursor = READ_ONCE(to_shortcut(cursor)->next_node);
	node = to_node(cursor);
	for (slot = 0; slot < fan_out; slot++) {
		ptr_t ptr = READ_ONCE(node->slots[slot]);
		if (is_leaf(ptr)) {
			int ret = iterator(assoc_array_ptr_to_leaf(ptr), data);
			if (ret)
				return ret;
		}
	}
	slot = 0;

continue_node:
	for (; slot < fan_out; slot++) {
		ptr_t ptr = READ_ONCE(node->slots[slot]);
		if (ptr && is_meta(ptr)) {
			cursor = ptr;
			goto begin_node;
		}
	}

	// Climb to the parent node and go on after the slot we came from. The
	// back pointer is read with acquire ordering: a commit changes a parent
	// slot before it redirects the back pointer.
	{
		ptr_t parent = load_acquire(&node->back_pointer);
		slot = READ_ONCE(node->parent_slot);
		while (parent != stop && is_shortcut(parent)) {
			struct assoc_array_shortcut *s = to_shortcut(parent);
			parent = load_acquire(&s->back_pointer);
			slot = READ_ONCE(s->parent_slot);
		}
		if (parent == stop)
			return 0;
		node = to_node(parent);
		slot++;
		goto continue_node;
	}
}

// Frees a subtree without waiting: every node and shortcut, and every leaf
// through ops->free_object when ops is given. The root's back pointer must
// be null; the links below must agree with their back pointers and parent
// slots.
void destroy_subtree(ptr_t root, const struct assoc_array_ops *ops)
{
	ptr_t cursor = root;
	struct assoc_array_node *node;
	int slot;

	if (!cursor)
		return;

descend:
	while (is_shortcut(cursor)) {
		ptr_t next = to_shortcut(cursor)->next_node;
		BUG_ON(*back_pointer_field(next) != cursor);
		cursor = next;
	}
	node = to_node(cursor);
	slot = 0;

scan:
	for (; slot < fan_out; slot++) {
		ptr_t ptr = node->slots[slot];
		if (!ptr)
			continue;
		if (is_meta(ptr)) {
			BUG_ON(*back_pointer_field(ptr) != node_ptr(node));
			BUG_ON((is_shortcut(ptr) ? to_shortcut(ptr)->parent_slot : to_node(ptr)->parent_slot) != slot);
			cursor = ptr;
			goto descend;
		}
		if (ops)
			ops->free_object(assoc_array_ptr_to_leaf(ptr));
	}

	// The node is done: free it and the shortcuts above it.
	{
		ptr_t up = node->back_pointer;
		slot = node->parent_slot;
		kfree(node);
		while (up && is_shortcut(up)) {
			struct assoc_array_shortcut *s = to_shortcut(up);
			slot = s->parent_slot;
			up = s->back_pointer;
			kfree(s);
		}
		if (!up)
			return;
		node = to_node(up);
		slot++;
		goto scan;
	}
}

struct assoc_array_node *alloc_node()
{
	return (struct assoc_array_node *)kzalloc(sizeof(struct assoc_array_node), GFP_KERNEL);
}

struct assoc_array_shortcut *alloc_shortcut(int skip_to_level)
{
	return (struct assoc_array_shortcut *)kzalloc(shortcut_size(skip_to_level), GFP_KERNEL);
}

bool insert_into_empty_tree(struct assoc_array_edit *edit)
{
	struct assoc_array_node *node = alloc_node();
	if (!node)
		return false;
	edit->new_meta[0] = node_ptr(node);
	edit->leaf_p = &node->slots[0];
	edit->adjust_count_on = node;
	edit->set[0].ptr = &edit->array->root;
	edit->set[0].to = node_ptr(node);
	return true;
}

// Splits the full node `old` into n0, which takes its place, and n1, which
// hangs in n0 at the first slot number that two of the 17 leaves (the 16 old
// ones and the new one) share, according to the segment cache.
void split_node(struct assoc_array_edit *edit, struct assoc_array_node *old,
                struct assoc_array_node *n0, struct assoc_array_node *n1)
{
	const u8 *seg = edit->segment_cache;
	int shared = -1;

	for (int i = 0; i < fan_out && shared < 0; i++) {
		if (seg[i] == segment_meta)
			continue;
		for (int j = i + 1; j <= fan_out; j++) {
			if (seg[j] == seg[i]) {
				shared = seg[i];
				break;
			}
		}
	}
	BUG_ON(shared < 0);

	// Metadata keep their slots; their back pointers will lead to n0.
	int nr_back = 0;
	for (int i = 0; i < fan_out; i++) {
		ptr_t ptr = old->slots[i];
		if (!is_meta(ptr))
			continue;
		n0->slots[i] = ptr;
		edit->set_backpointers[nr_back++] = back_pointer_field(ptr);
	}
	edit->set_backpointers_to = node_ptr(n0);

	n0->slots[shared] = node_ptr(n1);
	n1->back_pointer = node_ptr(n0);
	n1->parent_slot = shared;

	int next1 = 0, next0 = 0;
	for (int i = 0; i < fan_out; i++) {
		ptr_t ptr = old->slots[i];
		if (is_meta(ptr))
			continue;
		if (seg[i] == shared) {
			n1->slots[next1++] = ptr;
			n1->nr_leaves_on_branch++;
		} else {
			while (n0->slots[next0])
				next0++;
			n0->slots[next0] = ptr;
		}
	}
	if (seg[fan_out] == shared) {
		edit->leaf_p = &n1->slots[next1++];
		edit->adjust_count_on = n1;
	} else {
		while (n0->slots[next0])
			next0++;
		edit->leaf_p = &n0->slots[next0];
		edit->adjust_count_on = n0;
	}
	BUG_ON(next1 < 2);
}

bool insert_into_terminal_node(struct assoc_array_edit *edit, const struct assoc_array_ops *ops,
                               const void *index_key, const walk_result *result)
{
	struct assoc_array_node *node = result->terminal_node.node;
	int level = result->terminal_node.level;
	int free_slot = -1;

	// An object with this key is replaced in place.
	for (int i = 0; i < fan_out; i++) {
		ptr_t ptr = node->slots[i];
		if (!ptr) {
			if (free_slot < 0)
				free_slot = i;
			continue;
		}
		if (is_leaf(ptr) && ops->compare_object(assoc_array_ptr_to_leaf(ptr), index_key)) {
			edit->leaf_p = &node->slots[i];
			edit->dead_leaf = ptr;
			edit->adjust_count_by = 0;
			return true;
		}
	}
	if (free_slot >= 0) {
		edit->leaf_p = &node->slots[free_slot];
		edit->adjust_count_on = node;
		return true;
	}

	// The node is full.
	struct assoc_array_node *n0 = alloc_node();
	if (!n0)
		return false;
	edit->new_meta[0] = node_ptr(n0);
	struct assoc_array_node *n1 = alloc_node();
	if (!n1)
		return false;
	edit->new_meta[1] = node_ptr(n1);

	bool has_meta = false;
	u8 *seg = edit->segment_cache;
	for (int i = 0; i < fan_out; i++) {
		ptr_t ptr = node->slots[i];
		if (is_meta(ptr)) {
			seg[i] = segment_meta;
			has_meta = true;
		} else {
			seg[i] = slot_at(ops->get_object_key_chunk(assoc_array_ptr_to_leaf(ptr), level), level);
		}
	}
	seg[fan_out] = result->terminal_node.slot;

	bool all_shared = !has_meta;
	for (int i = 0; i < fan_out && all_shared; i++)
		all_shared = seg[i] == seg[fan_out];

	ptr_t *place = link_of(node->back_pointer, node->parent_slot, &edit->array->root);
	edit->excised_meta[0] = node_ptr(node);

	if (!all_shared) {
		n0->back_pointer = node->back_pointer;
		n0->parent_slot = node->parent_slot;
		n0->nr_leaves_on_branch = node->nr_leaves_on_branch;
		split_node(edit, node, n0, n1);
		edit->set[0].ptr = place;
		edit->set[0].to = node_ptr(n0);
		return true;
	}

	// All 17 keys select the same slot here: skip to the level where they
	// first differ with a shortcut, and split the node there.
	int diff = INT_MAX;
	for (int i = 0; i < fan_out; i++) {
		int d = ops->diff_objects(assoc_array_ptr_to_leaf(node->slots[i]), index_key);
		if (d >= 0 && d < diff)
			diff = d;
	}
	BUG_ON(diff == INT_MAX || diff < level + level_step);

	int skip_to = ALIGN_DOWN(diff, level_step);
	struct assoc_array_shortcut *s0 = alloc_shortcut(skip_to);
	if (!s0)
		return false;
	edit->new_meta[2] = shortcut_ptr(s0);
	s0->back_pointer = node->back_pointer;
	s0->parent_slot = node->parent_slot;
	s0->skip_to_level = skip_to;
	s0->next_node = node_ptr(n0);
	for (int c = 0; c < shortcut_chunks(skip_to); c++)
		s0->index_key[c] = ops->get_key_chunk(index_key, c * chunk_bits);
	shortcut_trim(s0);

	n0->back_pointer = shortcut_ptr(s0);
	n0->parent_slot = 0;
	n0->nr_leaves_on_branch = node->nr_leaves_on_branch;

	for (int i = 0; i < fan_out; i++)
		seg[i] = slot_at(ops->get_object_key_chunk(assoc_array_ptr_to_leaf(node->slots[i]), skip_to),
		                 skip_to);
	seg[fan_out] = slot_at(ops->get_key_chunk(index_key, skip_to), skip_to);
	split_node(edit, node, n0, n1);

	edit->set[0].ptr = place;
	edit->set[0].to = shortcut_ptr(s0);
	return true;
}

// The key left the path of a shortcut: a new node at the first differing
// level holds the new leaf and the rest of the old path.
bool insert_split_shortcut(struct assoc_array_edit *edit, const walk_result *result)
{
	struct assoc_array_shortcut *old = result->wrong_shortcut.shortcut;
	int level = result->wrong_shortcut.level;
	int diff_level = ALIGN_DOWN(result->wrong_shortcut.sc_level, chunk_bits) +
	                 ALIGN_DOWN(__builtin_ctzl(result->wrong_shortcut.dissimilarity), level_step);
	BUG_ON(diff_level < level || diff_level >= old->skip_to_level);

	struct assoc_array_node *n0 = alloc_node();
	if (!n0)
		return false;
	edit->new_meta[0] = node_ptr(n0);
	edit->excised_meta[0] = shortcut_ptr(old);
	edit->adjust_count_on = n0;
	n0->nr_leaves_on_branch = node_below(old->next_node)->nr_leaves_on_branch;

	ptr_t *place = link_of(old->back_pointer, old->parent_slot, &edit->array->root);
	if (diff_level > level) {
		// The levels the keys still share above the difference.
		struct assoc_array_shortcut *s0 = alloc_shortcut(diff_level);
		if (!s0)
			return false;
		edit->new_meta[1] = shortcut_ptr(s0);
		s0->back_pointer = old->back_pointer;
		s0->parent_slot = old->parent_slot;
		s0->skip_to_level = diff_level;
		s0->next_node = node_ptr(n0);
		memcpy(s0->index_key, old->index_key, shortcut_chunks(diff_level) * sizeof(unsigned long));
		shortcut_trim(s0);
		n0->back_pointer = shortcut_ptr(s0);
		n0->parent_slot = 0;
		edit->set[0].ptr = place;
		edit->set[0].to = shortcut_ptr(s0);
	} else {
		n0->back_pointer = old->back_pointer;
		n0->parent_slot = old->parent_slot;
		edit->set[0].ptr = place;
		edit->set[0].to = node_ptr(n0);
	}

	int old_slot = slot_at(old->index_key[diff_level / chunk_bits], diff_level);
	ptr_t target = old->next_node;
	edit->set_backpointers[0] = back_pointer_field(target);
	if (diff_level + level_step < old->skip_to_level) {
		// The rest of the old path still skips levels.
		struct assoc_array_shortcut *s1 = alloc_shortcut(old->skip_to_level);
		if (!s1)
			return false;
		edit->new_meta[2] = shortcut_ptr(s1);
		memcpy(s1, old, shortcut_size(old->skip_to_level));
		s1->back_pointer = node_ptr(n0);
		s1->parent_slot = old_slot;
		n0->slots[old_slot] = shortcut_ptr(s1);
		edit->set_backpointers_to = shortcut_ptr(s1);
	} else {
		n0->slots[old_slot] = target;
		if (is_shortcut(target))
			edit->set_parent_slot[0].shortcut_p = &to_shortcut(target)->parent_slot;
		else
			edit->set_parent_slot[0].p = &to_node(target)->parent_slot;
		edit->set_parent_slot[0].to = old_slot;
		edit->set_backpointers_to = node_ptr(n0);
	}
	edit->leaf_p = &n0->slots[old_slot == 0 ? 1 : 0];
	return true;
}

struct collect_state {
	struct assoc_array_node *into;
	const void *skip;
	int count;
};

int collect_leaf(const void *object, void *data)
{
	collect_state *st = (collect_state *)data;
	if (object == st->skip)
		return 0;
	BUG_ON(st->count >= fan_out);
	st->into->slots[st->count++] = assoc_array_leaf_to_ptr(object);
	return 0;
}

void rcu_cleanup(struct rcu_head *head)
{
	struct assoc_array_edit *edit = container_of(head, struct assoc_array_edit, rcu);

	if (edit->dead_leaf)
		edit->ops->free_object(assoc_array_ptr_to_leaf(edit->dead_leaf));
	for (ptr_t meta : edit->excised_meta)
		if (meta)
			kfree(meta_block(meta));
	if (edit->excised_subtree) {
		*back_pointer_field(edit->excised_subtree) = nullptr;
		destroy_subtree(edit->excised_subtree, edit->ops_for_excised_subtree);
	}
	kfree(edit);
}

struct assoc_array_edit *alloc_edit(struct assoc_array *array, const struct assoc_array_ops *ops)
{
	struct assoc_array_edit *edit =
		(struct assoc_array_edit *)kzalloc(sizeof(struct assoc_array_edit), GFP_KERNEL);
	if (edit) {
		edit->array = array;
		edit->ops = ops;
	}
	return edit;
}

} // namespace

extern "C" void *assoc_array_lookup(const struct assoc_array *array, const struct assoc_array_ops *ops,
                                    const void *index_key)
{
	walk_result result;
	if (walk(array, ops, index_key, &result) != walk_status::terminal_node)
		return nullptr;
	struct assoc_array_node *node = result.terminal_node.node;
	for (int i = 0; i < fan_out; i++) {
		ptr_t ptr = READ_ONCE(node->slots[i]);
		if (is_leaf(ptr) && ops->compare_object(assoc_array_ptr_to_leaf(ptr), index_key))
			return assoc_array_ptr_to_leaf(ptr);
	}
	return nullptr;
}

// Under RCU an object may be seen twice while the tree changes.
extern "C" int assoc_array_for_each(const struct assoc_array *array,
                                    int (*iterator)(const void *object, void *data), void *data)
{
	ptr_t root = READ_ONCE(array->root);
	if (!root)
		return 0;
	return subtree_iterate(root, nullptr, iterator, data);
}

extern "C" struct assoc_array_edit *assoc_array_prepare_insert(struct assoc_array *array,
                                                               const struct assoc_array_ops *ops,
                                                               const void *index_key, void *object)
{
	BUG_ON(assoc_array_ptr_is_meta(assoc_array_leaf_to_ptr(object)));

	struct assoc_array_edit *edit = alloc_edit(array, ops);
	if (!edit)
		return (struct assoc_array_edit *)ERR_PTR(-ENOMEM);
	edit->leaf = assoc_array_leaf_to_ptr(object);
	edit->adjust_count_by = 1;

	walk_result result;
	bool ok = false;
	switch (walk(array, ops, index_key, &result)) {
	case walk_status::tree_empty:
		ok = insert_into_empty_tree(edit);
		break;
	case walk_status::terminal_node:
		ok = insert_into_terminal_node(edit, ops, index_key, &result);
		break;
	case walk_status::wrong_shortcut:
		ok = insert_split_shortcut(edit, &result);
		break;
	}
	if (ok)
		return edit;
	assoc_array_discard_edit(edit);
	return (struct assoc_array_edit *)ERR_PTR(-ENOMEM);
}

extern "C" struct assoc_array_edit *assoc_array_prepare_delete(struct assoc_array *array,
                                                               const struct assoc_array_ops *ops,
                                                               const void *index_key)
{
	struct assoc_array_edit *edit = alloc_edit(array, ops);
	if (!edit)
		return (struct assoc_array_edit *)ERR_PTR(-ENOMEM);
	edit->adjust_count_by = -1;

	walk_result result;
	struct assoc_array_node *node = nullptr;
	int slot = -1;
	if (walk(array, ops, index_key, &result) == walk_status::terminal_node) {
		node = result.terminal_node.node;
		for (int i = 0; i < fan_out && slot < 0; i++) {
			ptr_t ptr = node->slots[i];
			if (is_leaf(ptr) && ops->compare_object(assoc_array_ptr_to_leaf(ptr), index_key))
				slot = i;
		}
	}
	if (slot < 0) {
		kfree(edit);
		return nullptr;
	}
	BUG_ON(array->nr_leaves_on_tree == 0);

	edit->dead_leaf = node->slots[slot];
	edit->set[0].ptr = &node->slots[slot];
	edit->set[0].to = nullptr;
	edit->adjust_count_on = node;

	if (array->nr_leaves_on_tree == 1) {
		// The last object: the whole tree goes.
		edit->set[1].ptr = &array->root;
		edit->set[1].to = nullptr;
		edit->excised_subtree = array->root;
		edit->ops_for_excised_subtree = ops;
		return edit;
	}

	if (node->nr_leaves_on_branch > collapse_limit)
		return edit;

	// Find the highest node whose subtree will fit in one node.
	bool has_meta = node_has_meta(node);
	struct assoc_array_node *top = node;
	for (;;) {
		struct assoc_array_node *parent = node_above(top->back_pointer);
		if (!parent || parent->nr_leaves_on_branch > collapse_limit)
			break;
		top = parent;
	}
	if (!has_meta && top == node)
		return edit;

	// Gather that subtree's other leaves into one new node in its place.
	struct assoc_array_node *collapsed = alloc_node();
	if (!collapsed) {
		kfree(edit);
		return (struct assoc_array_edit *)ERR_PTR(-ENOMEM);
	}
	edit->new_meta[0] = node_ptr(collapsed);
	collapsed->back_pointer = top->back_pointer;
	collapsed->parent_slot = top->parent_slot;
	collapsed->nr_leaves_on_branch = top->nr_leaves_on_branch;

	collect_state st = {collapsed, assoc_array_ptr_to_leaf(edit->dead_leaf), 0};
	subtree_iterate(node_ptr(top), top->back_pointer, collect_leaf, &st);
	BUG_ON((unsigned long)st.count != top->nr_leaves_on_branch - 1);

	edit->set[0].ptr = link_of(top->back_pointer, top->parent_slot, &array->root);
	edit->set[0].to = node_ptr(collapsed);
	edit->excised_subtree = node_ptr(top);
	edit->ops_for_excised_subtree = nullptr;  // its leaves live on in the new node
	edit->adjust_count_on = collapsed;
	return edit;
}

extern "C" struct assoc_array_edit *assoc_array_prepare_clear(struct assoc_array *array,
                                                              const struct assoc_array_ops *ops)
{
	if (!array->root)
		return nullptr;
	struct assoc_array_edit *edit = alloc_edit(array, ops);
	if (!edit)
		return (struct assoc_array_edit *)ERR_PTR(-ENOMEM);
	edit->set[0].ptr = &array->root;
	edit->set[0].to = nullptr;
	edit->excised_subtree = array->root;
	edit->ops_for_excised_subtree = ops;
	return edit;
}

// Publishes a prepared change. The steps are ordered so that a reader always
// finds a consistent path: the new leaf first, then parent slots, then back
// pointers, and last the stores that link new blocks into the tree.
extern "C" void assoc_array_commit_edit(struct assoc_array_edit *edit)
{
	struct assoc_array *array = edit->array;

	// What the edit links in (the object, new blocks) was written before.
	write_barrier();
	if (edit->leaf_p)
		WRITE_ONCE(*edit->leaf_p, edit->leaf);
	write_barrier();
	for (auto &ps : edit->set_parent_slot) {
		if (ps.p)
			WRITE_ONCE(*ps.p, ps.to);
		if (ps.shortcut_p)
			WRITE_ONCE(*ps.shortcut_p, ps.to);
	}
	write_barrier();
	for (ptr_t *bp : edit->set_backpointers)
		if (bp)
			WRITE_ONCE(*bp, edit->set_backpointers_to);
	write_barrier();
	for (auto &st : edit->set)
		if (st.ptr)
			WRITE_ONCE(*st.ptr, st.to);

	if (!array->root) {
		array->nr_leaves_on_tree = 0;
	} else {
		for (struct assoc_array_node *n = edit->adjust_count_on; n; n = node_above(n->back_pointer))
			n->nr_leaves_on_branch += edit->adjust_count_by;
		array->nr_leaves_on_tree += edit->adjust_count_by;
	}
	call_rcu(&edit->rcu, rcu_cleanup);
}

// Drops a prepared change without touching the array; the object it would
// have replaced stays.
extern "C" void assoc_array_discard_edit(struct assoc_array_edit *edit)
{
	for (ptr_t meta : edit->new_meta)
		if (meta)
			kfree(meta_block(meta));
	kfree(edit);
}

extern "C" void assoc_array_free_all(struct assoc_array *array, const struct assoc_array_ops *ops)
{
	destroy_subtree(array->root, ops);
	array->root = nullptr;
	array->nr_leaves_on_tree = 0;
}

namespace {

// Garbage collection compacts each node copy once its slots are done.
void gc_compact(struct assoc_array_node *node, ptr_t *root)
{
	int nr_free = 0;
	for (int i = 0; i < fan_out; i++) {
		ptr_t ptr = node->slots[i];
		if (!ptr)
			nr_free++;
		else if (is_meta(ptr))
			node->nr_leaves_on_branch += node_below(ptr)->nr_leaves_on_branch;
	}

	// Fold children whose leaves fit into the free slots (their own slot
	// included). Empty children go first: each one frees a slot, and that
	// way a node with at most 16 leaves below it always ends up holding
	// them all itself.
	for (int pass = 0; pass < 2; pass++) {
		for (int i = 0; i < fan_out; i++) {
			ptr_t ptr = node->slots[i];
			if (!ptr || !is_meta(ptr))
				continue;
			unsigned long count = node_below(ptr)->nr_leaves_on_branch;
			if (pass == 0 ? count != 0 : count > (unsigned long)nr_free + 1)
				continue;
			// A child this small has lost any shortcut above it already.
			BUG_ON(is_shortcut(ptr));
			struct assoc_array_node *child = to_node(ptr);
			node->slots[i] = nullptr;
			nr_free++;
			int to = 0;
			for (int j = 0; j < fan_out; j++) {
				ptr_t leaf = child->slots[j];
				if (!leaf)
					continue;
				BUG_ON(is_meta(leaf));
				while (node->slots[to])
					to++;
				node->slots[to] = leaf;
				nr_free--;
			}
			kfree(child);
		}
	}

	if (nr_free == fan_out - 1) {
		int used = 0;
		while (!node->slots[used])
			used++;
		ptr_t only = node->slots[used];
		if (is_shortcut(only)) {
			// The node holds just one shortcut: the shortcut takes its place,
			// and that of a shortcut directly above it.
			struct assoc_array_shortcut *s = to_shortcut(only);
			ptr_t up = node->back_pointer;
			int parent_slot = node->parent_slot;
			if (up && is_shortcut(up)) {
				struct assoc_array_shortcut *above = to_shortcut(up);
				up = above->back_pointer;
				parent_slot = above->parent_slot;
				kfree(above);
			}
			s->back_pointer = up;
			s->parent_slot = parent_slot;
			*link_of(up, parent_slot, root) = only;
			kfree(node);
			return;
		}
	}

	ptr_t up = node->back_pointer;
	if (up && is_shortcut(up) && node->nr_leaves_on_branch <= (unsigned long)fan_out) {
		// All its leaves are in this node now, which makes it correct at any
		// level: the shortcut above is not needed.
		BUG_ON(node_has_meta(node));
		struct assoc_array_shortcut *above = to_shortcut(up);
		node->back_pointer = above->back_pointer;
		node->parent_slot = above->parent_slot;
		*link_of(node->back_pointer, node->parent_slot, root) = node_ptr(node);
		kfree(above);
	}
}

} // namespace

// Rebuilds the tree with only the objects `keep` approves (it takes any
// reference it needs: the old tree and its objects are released through
// ops->free_object after a grace period).
extern "C" int assoc_array_collect_garbage(struct assoc_array *array,
                                           const struct assoc_array_ops *ops,
                                           bool (*keep)(void *object, void *data), void *data)
{
	if (!array->root)
		return 0;

	struct assoc_array_edit *edit = alloc_edit(array, ops);
	if (!edit)
		return -ENOMEM;
	edit->ops_for_excised_subtree = ops;
	edit->set[0].ptr = &array->root;
	edit->excised_subtree = array->root;

	ptr_t new_root = nullptr;
	ptr_t cursor = array->root;   // the old block to copy next
	ptr_t new_parent = nullptr;   // what its copy hangs from
	ptr_t *new_link = &new_root;  // where its copy is linked
	struct assoc_array_node *old_node, *new_node;
	int slot;

descend:
	while (is_shortcut(cursor)) {
		struct assoc_array_shortcut *s = to_shortcut(cursor);
		size_t size = shortcut_size(s->skip_to_level);
		struct assoc_array_shortcut *copy = (struct assoc_array_shortcut *)kmalloc(size, GFP_KERNEL);
		if (!copy)
			goto nomem;
		memcpy(copy, s, size);
		copy->back_pointer = new_parent;
		copy->next_node = nullptr;
		*new_link = shortcut_ptr(copy);
		new_parent = *new_link;
		new_link = &copy->next_node;
		cursor = s->next_node;
	}
	old_node = to_node(cursor);
	new_node = alloc_node();
	if (!new_node)
		goto nomem;
	new_node->back_pointer = new_parent;
	new_node->parent_slot = old_node->parent_slot;
	*new_link = node_ptr(new_node);
	slot = 0;

continue_node:
	for (; slot < fan_out; slot++) {
		ptr_t ptr = old_node->slots[slot];
		if (!ptr)
			continue;
		if (is_meta(ptr)) {
			cursor = ptr;
			new_parent = node_ptr(new_node);
			new_link = &new_node->slots[slot];
			goto descend;
		}
		if (keep(assoc_array_ptr_to_leaf(ptr), data)) {
			new_node->slots[slot] = ptr;
			new_node->nr_leaves_on_branch++;
		}
	}

	{
		// Compacting may free shortcuts above the copy, never its parent node.
		struct assoc_array_node *new_parent_node = node_above(new_node->back_pointer);
		gc_compact(new_node, &new_root);

		ptr_t up = old_node->back_pointer;
		slot = old_node->parent_slot;
		while (up && is_shortcut(up)) {
			slot = to_shortcut(up)->parent_slot;
			up = to_shortcut(up)->back_pointer;
		}
		if (up) {
			old_node = to_node(up);
			new_node = new_parent_node;
			slot++;
			goto continue_node;
		}
	}

	{
		unsigned long nr_leaves = node_below(new_root)->nr_leaves_on_branch;
		if (!nr_leaves) {
			// Nothing kept: the array becomes empty.
			destroy_subtree(new_root, nullptr);
			new_root = nullptr;
		}
		edit->set[0].to = new_root;
		assoc_array_commit_edit(edit);
		array->nr_leaves_on_tree = nr_leaves;
		return 0;
	}

nomem:
	// Shortcut copies that lead nowhere yet are unlinked first, so that the
	// partial copy is a whole tree. Its objects hold the references `keep`
	// took, which destroying it with the user's operations drops again.
	while (new_parent && is_shortcut(new_parent) && !to_shortcut(new_parent)->next_node) {
		struct assoc_array_shortcut *s = to_shortcut(new_parent);
		new_parent = s->back_pointer;
		*link_of(new_parent, s->parent_slot, &new_root) = nullptr;
		kfree(s);
	}
	destroy_subtree(new_root, ops);
	kfree(edit);
	return -ENOMEM;
}
