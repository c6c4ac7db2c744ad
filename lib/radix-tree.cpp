// Radix trees (see <zorva/radix-tree.h>), including the IDR-mode free-slot
// search and the per-CPU reserves that the id allocators share.
//
// Geometry: a node with shift s covers 64 << s indices; the tree's bound is
// its top node's largest index, or 0 when the root holds a user entry (or
// nothing). Writers are serialised by the user and publish every slot with a
// release store; nodes are freed after an RCU grace period, and a node that
// shrinking removed keeps the retry entry in slot 0 so that lockless readers
// still on it start again from the root.
#include <zorva/radix-tree.h>
#include <zorva/idr.h>
#include <zorva/bug.h>
#include <zorva/config.h>
#include <zorva/cpuhotplug.h>
#include <zorva/cpumask.h>
#include <zorva/percpu.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/sched.h>
#include <zorva/slab.h>
#include <zorva/string.h>

// Reserve sizes: the worst case of one insertion is growing an empty tree to
// the full height and building a whole second path (twice the path less the
// shared top); an IDR allocation builds one path; an IDA allocation one path
// of a tree of at most 2^21 blocks.
#define RADIX_TREE_PRELOAD_SIZE (RADIX_TREE_MAX_PATH * 2 - 1)
#define IDR_PRELOAD_SIZE RADIX_TREE_MAX_PATH
#define IDA_INDEX_BITS (8 * sizeof(int) - 1 - 10)
#define IDA_MAX_PATH DIV_ROUND_UP(IDA_INDEX_BITS, RADIX_TREE_MAP_SHIFT)
#define IDA_PRELOAD_SIZE (IDA_MAX_PATH * 2 - 1)

// Nodes of a full tree of each height (0 to the longest path).
static unsigned long height_to_maxnodes[RADIX_TREE_MAX_PATH + 1] __read_mostly;

static struct kmem_cache *radix_tree_node_cachep __read_mostly;

// Per-CPU node reserve, chained through the nodes' parent field. Used with
// preemption disabled, so it needs no lock.
struct node_reserve {
	unsigned int nr;
	struct radix_tree_node *nodes;
};
static DEFINE_PER_CPU(struct node_reserve, radix_tree_preloads);

// Per-CPU spare IDA bitmap, filled by ida_pre_get().
static DEFINE_PER_CPU(struct ida_bitmap *, ida_spare_bitmaps);

namespace {

inline node_reserve *this_cpu_preload() { return this_cpu_ptr(&radix_tree_preloads); }

inline void *node_to_entry(void *ptr) { return (void *)((unsigned long)ptr | RADIX_TREE_INTERNAL_NODE); }

inline radix_tree_node *entry_to_node(void *ptr)
{
	return (radix_tree_node *)((unsigned long)ptr & ~RADIX_TREE_INTERNAL_NODE);
}

// An internal entry that points into `parent`'s own slots.
inline bool is_sibling_entry(const radix_tree_node *parent, void *entry)
{
	void *const *ptr = (void *const *)entry_to_node(entry);

	return parent && radix_tree_is_internal_node(entry) && ptr >= parent->slots &&
	       ptr < parent->slots + RADIX_TREE_MAP_SIZE;
}

inline unsigned int get_slot_offset(const radix_tree_node *parent, void **slot)
{
	return (unsigned int)(slot - parent->slots);
}

inline gfp_t root_gfp_mask(const radix_tree_root *root) { return root->gfp_mask & __GFP_BITS_MASK; }
inline bool is_idr(const radix_tree_root *root) { return root->gfp_mask & ROOT_IS_IDR; }

inline gfp_t root_tag_bit(unsigned int tag) { return (gfp_t)(1u << (tag + ROOT_TAG_SHIFT)); }
inline void root_tag_set(radix_tree_root *root, unsigned int tag) { root->gfp_mask |= root_tag_bit(tag); }
inline void root_tag_clear(radix_tree_root *root, unsigned int tag) { root->gfp_mask &= ~root_tag_bit(tag); }
inline bool root_tag_get(const radix_tree_root *root, unsigned int tag) { return root->gfp_mask & root_tag_bit(tag); }
inline void root_tag_clear_all(radix_tree_root *root)
{
	root->gfp_mask &= ~(gfp_t)(((1u << RADIX_TREE_MAX_TAGS) - 1) << ROOT_TAG_SHIFT);
}
inline unsigned int root_tags_get(const radix_tree_root *root)
{
	return (root->gfp_mask >> ROOT_TAG_SHIFT) & ((1u << RADIX_TREE_MAX_TAGS) - 1);
}

inline void tag_set(radix_tree_node *node, unsigned int tag, unsigned int offset)
{
	node->tags[tag][0] |= 1UL << offset;
}
inline void tag_clear(radix_tree_node *node, unsigned int tag, unsigned int offset)
{
	node->tags[tag][0] &= ~(1UL << offset);
}
inline bool tag_get(const radix_tree_node *node, unsigned int tag, unsigned int offset)
{
	return (node->tags[tag][0] >> offset) & 1;
}
inline bool any_tag_set(const radix_tree_node *node, unsigned int tag) { return node->tags[tag][0] != 0; }
inline void all_tag_set(radix_tree_node *node, unsigned int tag) { node->tags[tag][0] = ~0UL; }

// The first slot at or after `offset` with the tag, or the slot count.
inline unsigned int next_tagged(const radix_tree_node *node, unsigned int tag, unsigned int offset)
{
	unsigned long bits;

	if (offset >= RADIX_TREE_MAP_SIZE)
		return RADIX_TREE_MAP_SIZE;
	bits = node->tags[tag][0] >> offset;
	return bits ? offset + __builtin_ctzl(bits) : RADIX_TREE_MAP_SIZE;
}

// The tag of a slot of `node`, or of the root slot when `node` is null.
inline bool node_tag_get(const radix_tree_root *root, const radix_tree_node *node, unsigned int tag,
                         unsigned int offset)
{
	return node ? tag_get(node, tag, offset) : root_tag_get(root, tag);
}

inline unsigned long shift_maxindex(unsigned int shift) { return (RADIX_TREE_MAP_SIZE << shift) - 1; }
inline unsigned long node_maxindex(const radix_tree_node *node) { return shift_maxindex(node->shift); }

// The first index of slot `offset` of the node covering `index`.
inline unsigned long next_index(unsigned long index, const radix_tree_node *node, unsigned long offset)
{
	return (index & ~node_maxindex(node)) + (offset << node->shift);
}

// Reads the root entry and the tree's bound; returns the shift a node just
// above the top would have (0 when there is no top node).
unsigned int load_root(const radix_tree_root *root, void **entryp, unsigned long *maxindex)
{
	void *entry = rcu_dereference_raw(root->rnode);

	*entryp = entry;
	if (likely(radix_tree_is_internal_node(entry))) {
		radix_tree_node *node = entry_to_node(entry);
		*maxindex = node_maxindex(node);
		return node->shift + RADIX_TREE_MAP_SHIFT;
	}
	*maxindex = 0;
	return 0;
}

// One level down towards `index`: a sibling entry leads to its canonical
// slot, whose number is returned.
// `shift` is the parent's: a walk from the top knows it without reading the
// node's header, which lies on another cache line than most slots.
inline unsigned int descend_at(const radix_tree_node *parent, unsigned int shift, void **entryp,
                               unsigned long index)
{
	unsigned int offset = (index >> shift) & RADIX_TREE_MAP_MASK;
	void *entry = rcu_dereference_raw(parent->slots[offset]);

	if (is_sibling_entry(parent, entry)) {
		void **canonical = (void **)entry_to_node(entry);
		offset = get_slot_offset(parent, canonical);
		entry = rcu_dereference_raw(*canonical);
	}
	*entryp = entry;
	return offset;
}

unsigned int descend(const radix_tree_node *parent, void **entryp, unsigned long index)
{
	return descend_at(parent, parent->shift, entryp, index);
}

radix_tree_node *node_alloc(gfp_t gfp, radix_tree_node *parent, radix_tree_root *root, unsigned int shift,
                            unsigned int offset, unsigned int count, unsigned int exceptional)
{
	radix_tree_node *node;

	if (!gfpflags_allow_blocking(gfp) && !in_interrupt()) {
		// Try the cache first, so that the node is accounted to the
		// caller; fall back on this CPU's reserve.
		node = (radix_tree_node *)kmem_cache_alloc(radix_tree_node_cachep, gfp | __GFP_NOWARN);
		if (!node) {
			node_reserve *rtp = this_cpu_preload();
			if (rtp->nr) {
				node = rtp->nodes;
				rtp->nodes = node->parent;
				rtp->nr--;
			}
		}
	} else {
		node = (radix_tree_node *)kmem_cache_alloc(radix_tree_node_cachep, gfp);
	}
	if (node) {
		node->shift = shift;
		node->offset = offset;
		node->count = count;
		node->exceptional = exceptional;
		node->parent = parent;
		node->root = root;
	}
	return node;
}

// After the grace period: back to the cache in the constructed (zeroed)
// state.
void node_rcu_free(rcu_head *head)
{
	radix_tree_node *node = container_of(head, struct radix_tree_node, rcu_head);

	memset(node->slots, 0, sizeof(node->slots));
	memset(node->tags, 0, sizeof(node->tags));
	INIT_LIST_HEAD(&node->private_list);
	kmem_cache_free(radix_tree_node_cachep, node);
}

inline void node_free(radix_tree_node *node) { call_rcu(&node->rcu_head, node_rcu_free); }

// Fills this CPU's reserve to `nr` nodes. 0 with preemption disabled, or
// -ENOMEM with preemption enabled.
int preload_nodes(gfp_t gfp, unsigned int nr)
{
	node_reserve *rtp;
	radix_tree_node *node;

	// Reserve nodes are not charged to whoever fills the reserve.
	gfp &= ~__GFP_ACCOUNT;

	preempt_disable();
	rtp = this_cpu_preload();
	while (rtp->nr < nr) {
		preempt_enable();
		node = (radix_tree_node *)kmem_cache_alloc(radix_tree_node_cachep, gfp);
		if (!node)
			return -ENOMEM;
		preempt_disable();
		// The task may have moved to another CPU meanwhile.
		rtp = this_cpu_preload();
		if (rtp->nr < nr) {
			node->parent = rtp->nodes;
			rtp->nodes = node;
			rtp->nr++;
		} else {
			kmem_cache_free(radix_tree_node_cachep, node);
		}
	}
	return 0;
}

// Sets the tag on a slot and on every ancestor up to the first that already
// has it, then on the root.
void node_tag_set(radix_tree_root *root, radix_tree_node *node, unsigned int tag, unsigned int offset)
{
	while (node) {
		if (tag_get(node, tag, offset))
			return;
		tag_set(node, tag, offset);
		offset = node->offset;
		node = node->parent;
	}
	if (!root_tag_get(root, tag))
		root_tag_set(root, tag);
}

// Clears the tag on a slot, and upwards while a node's bitmap for the tag
// became empty; passing the top clears the root's copy.
void node_tag_clear(radix_tree_root *root, radix_tree_node *node, unsigned int tag, unsigned int offset)
{
	while (node) {
		if (!tag_get(node, tag, offset))
			return;
		tag_clear(node, tag, offset);
		if (any_tag_set(node, tag))
			return;
		offset = node->offset;
		node = node->parent;
	}
	if (root_tag_get(root, tag))
		root_tag_clear(root, tag);
}

// Grows the tree until its top node covers `index`. `shift` is what
// load_root() returned. Returns the new load_root() shift, or -ENOMEM.
int extend(radix_tree_root *root, gfp_t gfp, unsigned long index, unsigned int shift)
{
	unsigned int maxshift = shift;
	void *entry;

	while (index > shift_maxindex(maxshift))
		maxshift += RADIX_TREE_MAP_SHIFT;

	// An empty tree needs no node above: the path is built downwards. (An
	// empty IDR tree whose free bit is clear has id 0 allocated with a
	// null pointer, which must move into a node like any entry.)
	entry = rcu_dereference_raw(root->rnode);
	if (!entry && (!is_idr(root) || root_tag_get(root, IDR_FREE)))
		return maxshift + RADIX_TREE_MAP_SHIFT;

	do {
		radix_tree_node *node = node_alloc(gfp, nullptr, root, shift, 0, 1, 0);

		if (!node)
			return -ENOMEM;
		if (is_idr(root)) {
			all_tag_set(node, IDR_FREE);
			if (!root_tag_get(root, IDR_FREE)) {
				tag_clear(node, IDR_FREE, 0);
				root_tag_set(root, IDR_FREE);
			}
		} else {
			for (unsigned int tag = 0; tag < RADIX_TREE_MAX_TAGS; tag++)
				if (root_tag_get(root, tag))
					tag_set(node, tag, 0);
		}
		BUG_ON(shift > RADIX_TREE_INDEX_BITS);
		if (radix_tree_is_internal_node(entry))
			entry_to_node(entry)->parent = node;
		else if (radix_tree_exceptional_entry(entry))
			node->exceptional = 1;
		node->slots[0] = entry;
		entry = node_to_entry(node);
		rcu_assign_pointer(root->rnode, entry);
		shift += RADIX_TREE_MAP_SHIFT;
	} while (shift <= maxshift);
	return maxshift + RADIX_TREE_MAP_SHIFT;
}

// Builds the path for an entry of `order` at `index`: returns 0 with the node
// (null for the root slot) and the slot where the entry goes.
int create(radix_tree_root *root, unsigned long index, unsigned int order, radix_tree_node **nodep, void ***slotp)
{
	radix_tree_node *node = nullptr;
	void **slot = &root->rnode;
	void *child;
	unsigned long maxindex;
	unsigned long max = index | ((1UL << order) - 1);
	unsigned int shift, offset = 0;
	gfp_t gfp = root_gfp_mask(root);

	shift = load_root(root, &child, &maxindex);

	// A multi-order entry at index 0 still needs a node.
	if (order > 0 && max == (1UL << order) - 1)
		max++;
	if (max > maxindex) {
		int ret = extend(root, gfp, max, shift);
		if (ret < 0)
			return ret;
		shift = ret;
		child = rcu_dereference_raw(root->rnode);
	}

	while (shift > order) {
		radix_tree_node *next;

		shift -= RADIX_TREE_MAP_SHIFT;
		if (!child) {
			next = node_alloc(gfp, node, root, shift, offset, 0, 0);
			if (!next)
				return -ENOMEM;
			rcu_assign_pointer(*slot, node_to_entry(next));
			if (node)
				node->count++;
		} else if (!radix_tree_is_internal_node(child)) {
			break;
		} else {
			next = entry_to_node(child);
		}
		node = next;
		offset = descend(node, &child, index);
		slot = &node->slots[offset];
	}
	*nodep = node;
	*slotp = slot;
	return 0;
}

// Stores `item` in the slots an entry of `order` takes at `slot`: the first
// gets the item, the rest sibling entries pointing to it. -EEXIST when one
// of them is in use.
int insert_entries(radix_tree_node *node, void **slot, void *item, unsigned int order)
{
	unsigned int n = 1, i;
	void *sibling;

	if (node && order > node->shift) {
		n = 1u << (order - node->shift);
		slot = &node->slots[get_slot_offset(node, slot) & ~(n - 1)];
	}
	for (i = 0; i < n; i++)
		if (slot[i])
			return -EEXIST;
	sibling = node_to_entry(slot);
	rcu_assign_pointer(slot[0], item);
	for (i = 1; i < n; i++)
		rcu_assign_pointer(slot[i], sibling);
	if (node) {
		node->count += n;
		if (radix_tree_exceptional_entry(item))
			node->exceptional += n;
	}
	return (int)n;
}

// Sibling entries that follow `slot` follow its change: emptied with it (a
// negative count change), counted along as exceptional.
void replace_sibling_entries(radix_tree_node *node, void **slot, int count, int exceptional)
{
	void *ptr = node_to_entry(slot);
	unsigned int offset = get_slot_offset(node, slot) + 1;

	while (offset < RADIX_TREE_MAP_SIZE) {
		if (rcu_dereference_raw(node->slots[offset]) != ptr)
			break;
		if (count < 0) {
			node->slots[offset] = nullptr;
			node->count--;
		}
		node->exceptional += exceptional;
		offset++;
	}
}

void replace_slot(void **slot, void *item, radix_tree_node *node, int count, int exceptional)
{
	if (WARN_ON_ONCE(radix_tree_is_internal_node(item)))
		return;
	if (node && (count || exceptional)) {
		node->count += count;
		node->exceptional += exceptional;
		replace_sibling_entries(node, slot, count, exceptional);
	}
	rcu_assign_pointer(*slot, item);
}

// The change in used slots when `old` becomes `item`. In IDR mode a slot
// counts as used while its free tag is clear, whatever it holds.
int calculate_count(radix_tree_root *root, radix_tree_node *node, void **slot, void *item, void *old)
{
	if (is_idr(root)) {
		unsigned int offset = node ? get_slot_offset(node, slot) : 0;
		if (!node_tag_get(root, node, IDR_FREE, offset))
			return 0;
		if (!old)
			return 1;
	}
	return !!item - !!old;
}

// Moves single entries in slot 0 of the top node up into the root while it
// can; true when a node was freed.
bool shrink(radix_tree_root *root, radix_tree_update_node_t update_node, void *private_data)
{
	bool shrunk = false;

	for (;;) {
		void *entry = rcu_dereference_raw(root->rnode);
		radix_tree_node *node;
		void *child;

		if (!radix_tree_is_internal_node(entry))
			break;
		node = entry_to_node(entry);

		// Only a single entry in slot 0 can move up, and a user entry only
		// from a bottom node (else it is a multi-order entry).
		if (node->count != 1)
			break;
		child = rcu_dereference_raw(node->slots[0]);
		if (!child)
			break;
		if (!radix_tree_is_internal_node(child) && node->shift)
			break;

		if (radix_tree_is_internal_node(child))
			entry_to_node(child)->parent = nullptr;

		// The entry only moves; readers see it at either place.
		WRITE_ONCE(root->rnode, child);
		if (is_idr(root) && !tag_get(node, IDR_FREE, 0))
			root_tag_clear(root, IDR_FREE);

		// A reader still on the old top may be about to return what it
		// finds in slot 0 as the entry of some index other than 0: the
		// retry entry sends it back to the root. A child node stays, since
		// a reader that goes down through it finds correct entries.
		node->count = 0;
		if (!radix_tree_is_internal_node(child)) {
			node->slots[0] = RADIX_TREE_RETRY;
			if (update_node)
				update_node(node, private_data);
		}

		WARN_ON_ONCE(!list_empty(&node->private_list));
		node_free(node);
		shrunk = true;
	}
	return shrunk;
}

// Frees `node` and its ancestors while they are empty, then shrinks the
// tree when the node left is the top; true when a node was freed.
bool delete_node(radix_tree_root *root, radix_tree_node *node, radix_tree_update_node_t update_node,
                 void *private_data)
{
	bool deleted = false;

	do {
		radix_tree_node *parent;

		if (node->count) {
			if (node_to_entry(node) == rcu_dereference_raw(root->rnode))
				deleted |= shrink(root, update_node, private_data);
			return deleted;
		}

		parent = node->parent;
		if (parent) {
			parent->slots[node->offset] = nullptr;
			parent->count--;
		} else {
			// In IDR mode the free bit already says "all free".
			if (!is_idr(root))
				root_tag_clear_all(root);
			root->rnode = nullptr;
		}

		WARN_ON_ONCE(!list_empty(&node->private_list));
		node_free(node);
		deleted = true;
		node = parent;
	} while (node);
	return deleted;
}

// Empties one slot; true when that freed a node.
bool delete_slot(radix_tree_root *root, radix_tree_node *node, void **slot)
{
	void *old = rcu_dereference_raw(*slot);
	int exceptional = radix_tree_exceptional_entry(old) ? -1 : 0;
	unsigned int offset = node ? get_slot_offset(node, slot) : 0;

	if (is_idr(root))
		node_tag_set(root, node, IDR_FREE, offset);
	else
		for (unsigned int tag = 0; tag < RADIX_TREE_MAX_TAGS; tag++)
			node_tag_clear(root, node, tag, offset);

	replace_slot(slot, nullptr, node, -1, exceptional);
	return node && delete_node(root, node, nullptr, nullptr);
}

inline void set_iter_tags(radix_tree_iter *iter, const radix_tree_node *node, unsigned int offset,
                          unsigned int tag)
{
	iter->tags = node ? node->tags[tag][0] >> offset : 1;
}

// Steps over sibling entries from `slot` in the current chunk; returns the
// slot reached with its entry in *entryp, or null at the chunk's end.
void **skip_siblings(void **entryp, void **slot, radix_tree_iter *iter)
{
	while (iter->index < iter->next_index) {
		void *entry = rcu_dereference_raw(*slot);
		if (entry && !is_sibling_entry(iter->node, entry)) {
			*entryp = entry;
			return slot;
		}
		slot++;
		iter->index = __radix_tree_iter_add(iter, 1);
		iter->tags >>= 1;
	}
	*entryp = nullptr;
	return nullptr;
}

void free_subtree(radix_tree_node *top);

} // namespace

extern "C" {

void *__radix_tree_lookup(const struct radix_tree_root *root, unsigned long index,
                          struct radix_tree_node **nodep, void ***slotp)
{
	radix_tree_node *parent;
	void **slot;
	void *entry;
	unsigned long maxindex;
	unsigned int shift;

restart:
	parent = nullptr;
	slot = (void **)&root->rnode;
	shift = load_root(root, &entry, &maxindex);
	if (index > maxindex)
		return nullptr;

	// Every node lies one digit below its parent.
	while (radix_tree_is_internal_node(entry)) {
		unsigned int offset;

		if (entry == RADIX_TREE_RETRY)
			goto restart;
		parent = entry_to_node(entry);
		shift -= RADIX_TREE_MAP_SHIFT;
		offset = descend_at(parent, shift, &entry, index);
		slot = parent->slots + offset;
	}

	if (nodep)
		*nodep = parent;
	if (slotp)
		*slotp = slot;
	return entry;
}

void *radix_tree_lookup(const struct radix_tree_root *root, unsigned long index)
{
	return __radix_tree_lookup(root, index, nullptr, nullptr);
}

void **radix_tree_lookup_slot(const struct radix_tree_root *root, unsigned long index)
{
	void **slot;

	if (!__radix_tree_lookup(root, index, nullptr, &slot))
		return nullptr;
	return slot;
}

int __radix_tree_insert(struct radix_tree_root *root, unsigned long index, unsigned order, void *item)
{
	radix_tree_node *node;
	void **slot;
	int error;

	BUG_ON(radix_tree_is_internal_node(item));

	error = create(root, index, order, &node, &slot);
	if (error)
		return error;
	error = insert_entries(node, slot, item, order);
	if (error < 0)
		return error;

	// A slot that was empty carries no tags.
	if (node) {
		unsigned int offset = get_slot_offset(node, slot);
		for (unsigned int tag = 0; tag < RADIX_TREE_MAX_TAGS; tag++)
			BUG_ON(tag_get(node, tag, offset));
	} else {
		BUG_ON(root_tags_get(root));
	}
	return 0;
}

void __radix_tree_replace(struct radix_tree_root *root, struct radix_tree_node *node, void **slot, void *item,
                          radix_tree_update_node_t update_node, void *private_data)
{
	void *old = rcu_dereference_raw(*slot);
	int exceptional = !!radix_tree_exceptional_entry(item) - !!radix_tree_exceptional_entry(old);
	int count = calculate_count(root, node, slot, item, old);

	// Without the node its counts cannot follow: only the root slot may
	// change between empty and used, or exceptional and not, that way.
	WARN_ON_ONCE(!node && slot != (void **)&root->rnode && (count || exceptional));
	replace_slot(slot, item, node, count, exceptional);

	if (!node)
		return;
	if (update_node)
		update_node(node, private_data);
	delete_node(root, node, update_node, private_data);
}

void radix_tree_replace_slot(struct radix_tree_root *root, void **slot, void *item)
{
	__radix_tree_replace(root, nullptr, slot, item, nullptr, nullptr);
}

void radix_tree_iter_replace(struct radix_tree_root *root, const struct radix_tree_iter *iter, void **slot,
                             void *item)
{
	__radix_tree_replace(root, iter->node, slot, item, nullptr, nullptr);
}

void *radix_tree_tag_set(struct radix_tree_root *root, unsigned long index, unsigned int tag)
{
	void *entry;
	unsigned long maxindex;

	load_root(root, &entry, &maxindex);
	BUG_ON(index > maxindex);
	BUG_ON(!entry);

	while (radix_tree_is_internal_node(entry)) {
		radix_tree_node *parent = entry_to_node(entry);
		unsigned int offset = descend(parent, &entry, index);

		BUG_ON(!entry);
		if (!tag_get(parent, tag, offset))
			tag_set(parent, tag, offset);
	}
	if (!root_tag_get(root, tag))
		root_tag_set(root, tag);
	return entry;
}

void *radix_tree_tag_clear(struct radix_tree_root *root, unsigned long index, unsigned int tag)
{
	radix_tree_node *parent = nullptr;
	unsigned int offset = 0;
	void *entry;
	unsigned long maxindex;

	load_root(root, &entry, &maxindex);
	if (index > maxindex)
		return nullptr;

	while (radix_tree_is_internal_node(entry)) {
		parent = entry_to_node(entry);
		offset = descend(parent, &entry, index);
	}
	if (entry)
		node_tag_clear(root, parent, tag, offset);
	return entry;
}

int radix_tree_tag_get(const struct radix_tree_root *root, unsigned long index, unsigned int tag)
{
	void *entry;
	unsigned long maxindex;

	if (!root_tag_get(root, tag))
		return 0;
	load_root(root, &entry, &maxindex);
	if (index > maxindex)
		return 0;

	while (radix_tree_is_internal_node(entry)) {
		radix_tree_node *parent = entry_to_node(entry);
		unsigned int offset = descend(parent, &entry, index);

		if (!tag_get(parent, tag, offset))
			return 0;
		if (entry == RADIX_TREE_RETRY)
			break;
	}
	return 1;
}

int radix_tree_tagged(const struct radix_tree_root *root, unsigned int tag)
{
	return root_tag_get(root, tag);
}

void radix_tree_iter_tag_set(struct radix_tree_root *root, const struct radix_tree_iter *iter, unsigned int tag)
{
	node_tag_set(root, iter->node, tag, (iter->index >> iter->shift) & RADIX_TREE_MAP_MASK);
}

void radix_tree_iter_tag_clear(struct radix_tree_root *root, const struct radix_tree_iter *iter, unsigned int tag)
{
	node_tag_clear(root, iter->node, tag, (iter->index >> iter->shift) & RADIX_TREE_MAP_MASK);
}

void radix_tree_clear_tags(struct radix_tree_root *root, struct radix_tree_node *node, void **slot)
{
	if (node) {
		unsigned int offset = get_slot_offset(node, slot);
		for (unsigned int tag = 0; tag < RADIX_TREE_MAX_TAGS; tag++)
			node_tag_clear(root, node, tag, offset);
	} else {
		root_tag_clear_all(root);
	}
}

void *radix_tree_delete_item(struct radix_tree_root *root, unsigned long index, void *item)
{
	radix_tree_node *node = nullptr;
	void **slot = nullptr;
	void *entry = __radix_tree_lookup(root, index, &node, &slot);

	if (!slot)
		return nullptr;
	// An empty slot holds nothing to delete, except in IDR mode where an
	// id allocated with a null pointer has its free tag clear.
	if (!entry && (!is_idr(root) || node_tag_get(root, node, IDR_FREE, node ? get_slot_offset(node, slot) : 0)))
		return nullptr;
	if (item && entry != item)
		return nullptr;

	delete_slot(root, node, slot);
	return entry;
}

void *radix_tree_delete(struct radix_tree_root *root, unsigned long index)
{
	return radix_tree_delete_item(root, index, nullptr);
}

void radix_tree_iter_delete(struct radix_tree_root *root, struct radix_tree_iter *iter, void **slot)
{
	// When the chunk's node went, the rest of the chunk went with it.
	if (delete_slot(root, iter->node, slot))
		iter->index = iter->next_index;
}

bool __radix_tree_delete_node(struct radix_tree_root *root, struct radix_tree_node *node,
                              radix_tree_update_node_t update_node, void *private_data)
{
	return delete_node(root, node, update_node, private_data);
}

void **radix_tree_next_chunk(const struct radix_tree_root *root, struct radix_tree_iter *iter, unsigned flags)
{
	unsigned int tag = flags & RADIX_TREE_ITER_TAG_MASK;
	bool tagged = flags & RADIX_TREE_ITER_TAGGED;
	radix_tree_node *node;
	void *child;
	unsigned long index, maxindex;
	unsigned int offset;

	if (tagged && !root_tag_get(root, tag))
		return nullptr;

	// next_index wraps to 0 after the last index (iter->index is 0 only at
	// the start), and a contiguous walk that met a hole sets it to 0.
	index = iter->next_index;
	if (!index && iter->index)
		return nullptr;

restart:
	load_root(root, &child, &maxindex);
	if (index > maxindex || !child)
		return nullptr;

	if (!radix_tree_is_internal_node(child)) {
		// A root entry is a one-slot chunk.
		iter->index = index;
		iter->next_index = maxindex + 1;
		iter->tags = 1;
		iter->node = nullptr;
		iter->shift = 0;
		return (void **)&root->rnode;
	}

	do {
		node = entry_to_node(child);
		offset = descend(node, &child, index);

		if (tagged ? !tag_get(node, tag, offset) : !child) {
			// A hole: move on to the next slot of this node worth visiting.
			if (flags & RADIX_TREE_ITER_CONTIG)
				return nullptr;
			if (tagged) {
				offset = next_tagged(node, tag, offset + 1);
			} else {
				while (++offset < RADIX_TREE_MAP_SIZE) {
					void *entry = rcu_dereference_raw(node->slots[offset]);
					if (entry && !is_sibling_entry(node, entry))
						break;
				}
			}
			index &= ~node_maxindex(node);
			index += (unsigned long)offset << node->shift;
			if (!index)
				return nullptr;
			if (offset == RADIX_TREE_MAP_SIZE)
				goto restart;
			child = rcu_dereference_raw(node->slots[offset]);
		}

		if (!child)
			goto restart;
		if (child == RADIX_TREE_RETRY)
			break;
	} while (radix_tree_is_internal_node(child));

	iter->index = (index & ~node_maxindex(node)) | ((unsigned long)offset << node->shift);
	iter->next_index = (index | node_maxindex(node)) + 1;
	iter->node = node;
	iter->shift = node->shift;
	if (tagged)
		set_iter_tags(iter, node, offset, tag);
	return node->slots + offset;
}

void **__radix_tree_next_slot(void **slot, struct radix_tree_iter *iter, unsigned flags)
{
	unsigned int tag = flags & RADIX_TREE_ITER_TAG_MASK;
	void *entry;

	slot = skip_siblings(&entry, slot, iter);

	while (radix_tree_is_internal_node(entry)) {
		radix_tree_node *node;
		unsigned int offset;
		unsigned long next;

		// The caller handles the retry entry itself.
		if (entry == RADIX_TREE_RETRY)
			return slot;

		node = entry_to_node(entry);
		iter->node = node;
		iter->shift = node->shift;

		if (flags & RADIX_TREE_ITER_TAGGED) {
			offset = next_tagged(node, tag, 0);
			if (offset == RADIX_TREE_MAP_SIZE)
				return nullptr;
			slot = &node->slots[offset];
			iter->index = __radix_tree_iter_add(iter, offset);
			set_iter_tags(iter, node, offset, tag);
			entry = rcu_dereference_raw(*slot);
		} else {
			offset = 0;
			slot = &node->slots[0];
			for (;;) {
				entry = rcu_dereference_raw(*slot);
				if (entry)
					break;
				slot++;
				offset++;
				if (flags & RADIX_TREE_ITER_CONTIG)
					goto none;
				if (offset == RADIX_TREE_MAP_SIZE)
					return nullptr;
			}
			iter->index = __radix_tree_iter_add(iter, offset);
		}
		if ((flags & RADIX_TREE_ITER_CONTIG) && offset > 0)
			goto none;
		next = (iter->index | shift_maxindex(iter->shift)) + 1;
		if (next < iter->next_index)
			iter->next_index = next;
	}
	return slot;

none:
	iter->next_index = 0;
	return nullptr;
}

void **radix_tree_iter_resume(void **slot, struct radix_tree_iter *iter)
{
	void *entry;

	slot++;
	iter->index = __radix_tree_iter_add(iter, 1);
	skip_siblings(&entry, slot, iter);
	iter->next_index = iter->index;
	iter->tags = 0;
	return nullptr;
}

extern "C++" {
namespace {

// Collects up to max_items present entries from first_index on, over the
// slots the iteration flags select (0: every slot; tagged: those carrying
// the tag); `store` keeps one entry as the ret-th result.
template <class Store>
unsigned int gang_collect(const struct radix_tree_root *root, unsigned long first_index,
                          unsigned int max_items, unsigned int flags, Store store)
{
	struct radix_tree_iter iter;
	void **slot;
	unsigned int ret = 0;

	if (unlikely(!max_items))
		return 0;
	for (slot = radix_tree_iter_init(&iter, first_index);
	     slot || (slot = radix_tree_next_chunk(root, &iter, flags));
	     slot = radix_tree_next_slot(slot, &iter, flags)) {
		void *entry = rcu_dereference_raw(*slot);
		if (!entry)
			continue;
		if (radix_tree_is_internal_node(entry)) {
			slot = radix_tree_iter_retry(&iter);
			continue;
		}
		store(ret, entry, slot, iter.index);
		if (++ret == max_items)
			break;
	}
	return ret;
}

} // namespace
} // extern "C++"

unsigned int radix_tree_gang_lookup(const struct radix_tree_root *root, void **results, unsigned long first_index,
                                    unsigned int max_items)
{
	return gang_collect(root, first_index, max_items, 0,
	                    [&](unsigned int i, void *entry, void **, unsigned long) { results[i] = entry; });
}

unsigned int radix_tree_gang_lookup_slot(const struct radix_tree_root *root, void ***results,
                                         unsigned long *indices, unsigned long first_index,
                                         unsigned int max_items)
{
	return gang_collect(root, first_index, max_items, 0,
	                    [&](unsigned int i, void *, void **slot, unsigned long index) {
		                    results[i] = slot;
		                    if (indices)
			                    indices[i] = index;
	                    });
}

unsigned int radix_tree_gang_lookup_tag(const struct radix_tree_root *root, void **results,
                                        unsigned long first_index, unsigned int max_items, unsigned int tag)
{
	return gang_collect(root, first_index, max_items, RADIX_TREE_ITER_TAGGED | tag,
	                    [&](unsigned int i, void *entry, void **, unsigned long) { results[i] = entry; });
}

unsigned int radix_tree_gang_lookup_tag_slot(const struct radix_tree_root *root, void ***results,
                                             unsigned long first_index, unsigned int max_items,
                                             unsigned int tag)
{
	return gang_collect(root, first_index, max_items, RADIX_TREE_ITER_TAGGED | tag,
	                    [&](unsigned int i, void *, void **slot, unsigned long) { results[i] = slot; });
}

int radix_tree_preload(gfp_t gfp_mask)
{
	// Filling the reserve may have to wait for memory.
	WARN_ON_ONCE(!gfpflags_allow_blocking(gfp_mask));
	return preload_nodes(gfp_mask, RADIX_TREE_PRELOAD_SIZE);
}

int radix_tree_maybe_preload(gfp_t gfp_mask)
{
	if (gfpflags_allow_blocking(gfp_mask))
		return preload_nodes(gfp_mask, RADIX_TREE_PRELOAD_SIZE);
	preempt_disable();
	return 0;
}

int radix_tree_maybe_preload_order(gfp_t gfp_mask, int order)
{
	unsigned long nr_subtrees;
	unsigned int subtree_height = 0;
	unsigned long nr_nodes;

	if (!gfpflags_allow_blocking(gfp_mask)) {
		preempt_disable();
		return 0;
	}

	// The worst case: the path down to the top of the entry's subtrees
	// (with a second, partial path for growth) and every node of those
	// subtrees.
	nr_subtrees = 1UL << order;
	while (nr_subtrees > RADIX_TREE_MAP_SIZE) {
		nr_subtrees >>= RADIX_TREE_MAP_SHIFT;
		subtree_height++;
	}
	nr_nodes = RADIX_TREE_MAX_PATH + (RADIX_TREE_MAX_PATH - subtree_height) - 1;
	nr_nodes += nr_subtrees * height_to_maxnodes[subtree_height];
	return preload_nodes(gfp_mask, (unsigned int)nr_nodes);
}

void **idr_get_free(struct radix_tree_root *root, struct radix_tree_iter *iter, gfp_t gfp, unsigned long max)
{
	radix_tree_node *node = nullptr;
	void **slot = &root->rnode;
	void *child;
	unsigned long maxindex, start = iter->next_index;
	unsigned int shift, offset = 0;

grow:
	shift = load_root(root, &child, &maxindex);
	// No free id up to the bound: the search starts above it.
	if (!radix_tree_tagged(root, IDR_FREE)) {
		if (maxindex == ~0UL)
			return (void **)ERR_PTR(-ENOSPC);
		start = max_t(unsigned long, start, maxindex + 1);
	}
	if (start > max)
		return (void **)ERR_PTR(-ENOSPC);

	if (start > maxindex) {
		int ret = extend(root, gfp, start, shift);
		if (ret < 0)
			return (void **)ERR_PTR(ret);
		shift = ret;
		child = rcu_dereference_raw(root->rnode);
	}

	while (shift) {
		shift -= RADIX_TREE_MAP_SHIFT;
		if (!child) {
			// A missing node: every id below it is free.
			radix_tree_node *fresh = node_alloc(gfp, node, root, shift, offset, 0, 0);
			if (!fresh)
				return (void **)ERR_PTR(-ENOMEM);
			all_tag_set(fresh, IDR_FREE);
			rcu_assign_pointer(*slot, node_to_entry(fresh));
			if (node)
				node->count++;
			child = node_to_entry(fresh);
		} else if (!radix_tree_is_internal_node(child)) {
			break;
		}

		node = entry_to_node(child);
		offset = descend(node, &child, start);
		if (!tag_get(node, IDR_FREE, offset)) {
			// Taken: on to the next free slot of this node, or past its
			// end to the parent's next slot.
			unsigned long moved;

			offset = next_tagged(node, IDR_FREE, offset + 1);
			moved = next_index(start, node, offset);
			if (moved <= start || moved > max)
				return (void **)ERR_PTR(-ENOSPC);
			start = moved;
			while (offset == RADIX_TREE_MAP_SIZE) {
				offset = node->offset + 1;
				node = node->parent;
				if (!node)
					goto grow;
				shift = node->shift;
			}
			child = rcu_dereference_raw(node->slots[offset]);
		}
		slot = &node->slots[offset];
	}

	iter->index = start;
	if (node)
		iter->next_index = 1 + min(max, start | node_maxindex(node));
	else
		iter->next_index = 1;
	iter->node = node;
	iter->shift = shift;
	set_iter_tags(iter, node, offset, IDR_FREE);
	return slot;
}

void idr_preload(gfp_t gfp_mask)
{
	if (preload_nodes(gfp_mask, IDR_PRELOAD_SIZE))
		preempt_disable();
}

void idr_destroy(struct idr *idr)
{
	void *entry = rcu_dereference_raw(idr->idr_rt.rnode);

	if (radix_tree_is_internal_node(entry))
		free_subtree(entry_to_node(entry));
	idr->idr_rt.rnode = nullptr;
	root_tag_set(&idr->idr_rt, IDR_FREE);
}

int ida_pre_get(struct ida *ida, gfp_t gfp)
{
	struct ida_bitmap **spare;

	// ida_get_new_above() takes what it needs from the reserve without
	// holding preemption off, so it is enabled again at once. A reserve
	// that cannot be filled is reported: the caller would otherwise retry
	// the allocation forever.
	if (preload_nodes(gfp, IDA_PRELOAD_SIZE))
		return 0;
	preempt_enable();

	spare = this_cpu_ptr(&ida_spare_bitmaps);
	if (!READ_ONCE(*spare)) {
		struct ida_bitmap *bitmap = (struct ida_bitmap *)kmalloc(sizeof(*bitmap), gfp);
		struct ida_bitmap *none = nullptr;

		if (!bitmap)
			return 0;
		if (!__atomic_compare_exchange_n(spare, &none, bitmap, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
			kfree(bitmap);
	}
	return 1;
}

struct ida_bitmap *ida_spare_bitmap_take(void)
{
	return __atomic_exchange_n(this_cpu_ptr(&ida_spare_bitmaps), nullptr, __ATOMIC_RELAXED);
}

} // extern "C"

namespace {

// Frees every node of the subtree under `top` (after a grace period),
// children before parents, skipping sibling entries.
void free_subtree(radix_tree_node *top)
{
	radix_tree_node *node = top;
	unsigned int offset = 0;

	for (;;) {
		void *entry = rcu_dereference_raw(node->slots[offset]);

		if (radix_tree_is_internal_node(entry) && !is_sibling_entry(node, entry)) {
			node = entry_to_node(entry);
			offset = 0;
			continue;
		}
		offset++;
		while (offset == RADIX_TREE_MAP_SIZE) {
			radix_tree_node *done = node;

			offset = node->offset + 1;
			node = node->parent;
			WARN_ON_ONCE(!list_empty(&done->private_list));
			node_free(done);
			if (done == top)
				return;
		}
	}
}

void node_ctor(void *arg)
{
	radix_tree_node *node = (radix_tree_node *)arg;

	memset(node, 0, sizeof(*node));
	INIT_LIST_HEAD(&node->private_list);
}

// A CPU went offline: its reserves go back.
int radix_tree_cpu_dead(unsigned int cpu)
{
	node_reserve *rtp;

	if (cpu >= CONFIG_NR_CPUS)
		return 0;
	rtp = &per_cpu(radix_tree_preloads, cpu);
	while (rtp->nr) {
		radix_tree_node *node = rtp->nodes;
		rtp->nodes = node->parent;
		node->parent = nullptr;
		kmem_cache_free(radix_tree_node_cachep, node);
		rtp->nr--;
	}
	kfree(per_cpu(ida_spare_bitmaps, cpu));
	per_cpu(ida_spare_bitmaps, cpu) = nullptr;
	return 0;
}

__init void init_maxnodes(void)
{
	unsigned long power = 1;

	height_to_maxnodes[0] = 0;
	for (unsigned int h = 1; h < ARRAY_SIZE(height_to_maxnodes); h++) {
		height_to_maxnodes[h] = height_to_maxnodes[h - 1] + power;
		power *= RADIX_TREE_MAP_SIZE;
	}
}

} // namespace

extern "C" __init void radix_tree_boot_setup(void)
{
	int ret;

	static_assert(RADIX_TREE_MAX_TAGS + __GFP_BITS_SHIFT + 1 <= 32, "root flag word overflows");
	static_assert(RADIX_TREE_MAP_SIZE == 8 * sizeof(unsigned long), "one tag word per node");

	radix_tree_node_cachep = kmem_cache_create("radix_tree_node", sizeof(struct radix_tree_node), 0,
	                                           SLAB_PANIC | SLAB_RECLAIM_ACCOUNT, node_ctor);
	init_maxnodes();
	ret = __cpuhp_setup_state(CPUHP_RADIX_DEAD, "lib/radix:dead", false, nullptr, radix_tree_cpu_dead, false);
	WARN_ON(ret < 0);
}
