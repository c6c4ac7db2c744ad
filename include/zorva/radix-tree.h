// Radix trees: an unsigned long index maps to one pointer-sized entry.
//
// The index is cut into 6-bit digits; each node has 64 slots and three tag
// bitmaps whose bits are propagated up the tree, so that tagged walks skip
// whole subtrees without the tag. One writer (serialised by the user's lock)
// may change the tree while readers walk it under RCU: writers publish every
// slot with a release store and nodes are freed after a grace period. An
// entry of order n covers 2^n aligned indices through sibling entries. A
// per-CPU reserve filled in advance (preloading) makes node allocation
// unfailable under a spinlock. In IDR mode (a root flag) tag 0 means "free"
// and the tree backs the id allocators of <zorva/idr.h>.
#pragma once

#include <zorva/types.h>
#include <zorva/kernel.h>
#include <zorva/gfp.h>
#include <zorva/list.h>
#include <zorva/rcupdate.h>
#include <zorva/sched.h>

// Entry encoding in the low two bits of a slot:
//   00  a user pointer
//   10  an exceptional entry: a user value in the upper bits, never
//       dereferenced
//   01  an internal entry: a child node's address | 1, a sibling entry (the
//       address of the canonical slot of a multi-order entry in the same
//       node | 1), or the retry entry (1 alone), which sends a reader back
//       to the root.
#define RADIX_TREE_ENTRY_MASK 3UL
#define RADIX_TREE_INTERNAL_NODE 1UL
#define RADIX_TREE_EXCEPTIONAL_ENTRY 2UL
#define RADIX_TREE_EXCEPTIONAL_SHIFT 2
#define RADIX_TREE_RETRY ((void *)RADIX_TREE_INTERNAL_NODE)

static inline bool radix_tree_is_internal_node(const void *ptr)
{
	return ((unsigned long)ptr & RADIX_TREE_ENTRY_MASK) == RADIX_TREE_INTERNAL_NODE;
}

static inline bool radix_tree_exceptional_entry(const void *arg)
{
	return (unsigned long)arg & RADIX_TREE_EXCEPTIONAL_ENTRY;
}

// Exceptional or internal: anything that is not a plain pointer.
static inline bool radix_tree_exception(const void *arg) { return (unsigned long)arg & RADIX_TREE_ENTRY_MASK; }

// A reader met an internal entry where it expected a user entry: the tree
// changed under it and the walk must restart.
static inline bool radix_tree_deref_retry(const void *arg) { return unlikely(radix_tree_is_internal_node(arg)); }

#define RADIX_TREE_MAP_SHIFT 6
#define RADIX_TREE_MAP_SIZE (1UL << RADIX_TREE_MAP_SHIFT)
#define RADIX_TREE_MAP_MASK (RADIX_TREE_MAP_SIZE - 1)
#define RADIX_TREE_MAX_TAGS 3
#define RADIX_TREE_TAG_LONGS 1
#define RADIX_TREE_INDEX_BITS (8 * sizeof(unsigned long))
// Nodes on the path from the root to any index.
#define RADIX_TREE_MAX_PATH DIV_ROUND_UP(RADIX_TREE_INDEX_BITS, RADIX_TREE_MAP_SHIFT)

// The root's flag word: bits 0-25 the allocation flags for nodes, bit 26 IDR
// mode, bits 27-29 the root's copies of tags 0-2.
#define ROOT_IS_IDR ((gfp_t)(1u << __GFP_BITS_SHIFT))
#define ROOT_TAG_SHIFT (__GFP_BITS_SHIFT + 1)

struct radix_tree_root;

struct radix_tree_node {
	unsigned char shift;       // index bits below this node; 0 for a bottom node
	unsigned char offset;      // slot number in the parent
	unsigned char count;       // non-empty slots, siblings included
	unsigned char exceptional; // slots holding exceptional entries
	struct radix_tree_node *parent;
	struct radix_tree_root *root;
	union {
		struct list_head private_list; // the user's (page cache)
		struct rcu_head rcu_head;      // while being freed
	};
	void *slots[RADIX_TREE_MAP_SIZE];
	unsigned long tags[RADIX_TREE_MAX_TAGS][RADIX_TREE_TAG_LONGS];
};

struct radix_tree_root {
	gfp_t gfp_mask; // the flag word
	void *rnode;    // null, a user entry (index 0 only) or the top node
};

#define RADIX_TREE_INIT(mask) {(mask), nullptr}
#define RADIX_TREE(name, mask) struct radix_tree_root name = RADIX_TREE_INIT(mask)

static inline void INIT_RADIX_TREE(struct radix_tree_root *root, gfp_t mask)
{
	root->gfp_mask = mask;
	root->rnode = nullptr;
}

static inline bool radix_tree_empty(const struct radix_tree_root *root) { return root->rnode == nullptr; }

// Walk state kept by callers between chunks.
struct radix_tree_iter {
	unsigned long index;      // current index
	unsigned long next_index; // first index after the current chunk
	unsigned long tags;       // remaining slots of the chunk with the tag, bit 0 current
	struct radix_tree_node *node; // the chunk's node, null for the root slot
	unsigned int shift;           // of that node
};

// Walk flags: the tag number, a tagged walk, a contiguous walk.
#define RADIX_TREE_ITER_TAG_MASK 0x0f
#define RADIX_TREE_ITER_TAGGED 0x10
#define RADIX_TREE_ITER_CONTIG 0x20

// Called for a node after a replacement changed it (the page cache's
// bookkeeping of nodes holding only exceptional entries).
typedef void (*radix_tree_update_node_t)(struct radix_tree_node *node, void *private_data);

__BEGIN_C
int __radix_tree_insert(struct radix_tree_root *root, unsigned long index, unsigned order, void *item);
// The entry at `index` (null, a user or an exceptional entry), with its node
// and slot when asked for; null without a slot when the index lies beyond
// the tree.
void *__radix_tree_lookup(const struct radix_tree_root *root, unsigned long index,
                          struct radix_tree_node **nodep, void ***slotp);
void *radix_tree_lookup(const struct radix_tree_root *root, unsigned long index);
void **radix_tree_lookup_slot(const struct radix_tree_root *root, unsigned long index);

void __radix_tree_replace(struct radix_tree_root *root, struct radix_tree_node *node, void **slot, void *item,
                          radix_tree_update_node_t update_node, void *private_data);
void radix_tree_replace_slot(struct radix_tree_root *root, void **slot, void *item);
void radix_tree_iter_replace(struct radix_tree_root *root, const struct radix_tree_iter *iter, void **slot,
                             void *item);

void *radix_tree_tag_set(struct radix_tree_root *root, unsigned long index, unsigned int tag);
void *radix_tree_tag_clear(struct radix_tree_root *root, unsigned long index, unsigned int tag);
int radix_tree_tag_get(const struct radix_tree_root *root, unsigned long index, unsigned int tag);
int radix_tree_tagged(const struct radix_tree_root *root, unsigned int tag);
void radix_tree_iter_tag_set(struct radix_tree_root *root, const struct radix_tree_iter *iter, unsigned int tag);
void radix_tree_iter_tag_clear(struct radix_tree_root *root, const struct radix_tree_iter *iter, unsigned int tag);
void radix_tree_clear_tags(struct radix_tree_root *root, struct radix_tree_node *node, void **slot);

void *radix_tree_delete_item(struct radix_tree_root *root, unsigned long index, void *item);
void *radix_tree_delete(struct radix_tree_root *root, unsigned long index);
void radix_tree_iter_delete(struct radix_tree_root *root, struct radix_tree_iter *iter, void **slot);
// Frees `node` and its ancestors when they became empty (and shrinks the
// tree); true when a node was freed.
bool __radix_tree_delete_node(struct radix_tree_root *root, struct radix_tree_node *node,
                              radix_tree_update_node_t update_node, void *private_data);

void **radix_tree_next_chunk(const struct radix_tree_root *root, struct radix_tree_iter *iter, unsigned flags);
void **__radix_tree_next_slot(void **slot, struct radix_tree_iter *iter, unsigned flags);
void **radix_tree_iter_resume(void **slot, struct radix_tree_iter *iter);

unsigned int radix_tree_gang_lookup(const struct radix_tree_root *root, void **results, unsigned long first_index,
                                    unsigned int max_items);
unsigned int radix_tree_gang_lookup_slot(const struct radix_tree_root *root, void ***results,
                                         unsigned long *indices, unsigned long first_index,
                                         unsigned int max_items);
unsigned int radix_tree_gang_lookup_tag(const struct radix_tree_root *root, void **results,
                                        unsigned long first_index, unsigned int max_items, unsigned int tag);
unsigned int radix_tree_gang_lookup_tag_slot(const struct radix_tree_root *root, void ***results,
                                             unsigned long first_index, unsigned int max_items,
                                             unsigned int tag);

// Preloading: on success (0) the caller holds preemption disabled until
// radix_tree_preload_end(); -ENOMEM returns with preemption enabled.
int radix_tree_preload(gfp_t gfp_mask);
int radix_tree_maybe_preload(gfp_t gfp_mask);
int radix_tree_maybe_preload_order(gfp_t gfp_mask, int order);

void radix_tree_boot_setup(void);

// For the id allocators (lib/idr.cpp).
// The first free slot at or above iter->next_index and at most `max`,
// creating the path to it; an error pointer (-ENOSPC, -ENOMEM) otherwise.
void **idr_get_free(struct radix_tree_root *root, struct radix_tree_iter *iter, gfp_t gfp, unsigned long max);
// Takes this CPU's spare IDA bitmap (null when there is none).
struct ida_bitmap *ida_spare_bitmap_take(void);
__END_C

static inline int radix_tree_insert(struct radix_tree_root *root, unsigned long index, void *entry)
{
	return __radix_tree_insert(root, index, 0, entry);
}

#define radix_tree_preload_end() preempt_enable()

static inline void **radix_tree_iter_init(struct radix_tree_iter *iter, unsigned long start)
{
	// index 0 with next_index `start`: the first chunk starts at `start`,
	// and a wrapped next_index can be told from a fresh start.
	iter->index = 0;
	iter->next_index = start;
	return nullptr;
}

// Ends the current chunk so that the next chunk lookup starts again at the
// current index (after a retry entry was met).
static inline void **radix_tree_iter_retry(struct radix_tree_iter *iter)
{
	iter->next_index = iter->index;
	iter->tags = 0;
	return nullptr;
}

// The slot of `index` when it holds an entry, with the iterator set there.
static inline void **radix_tree_iter_lookup(const struct radix_tree_root *root, struct radix_tree_iter *iter,
                                            unsigned long index)
{
	radix_tree_iter_init(iter, index);
	return radix_tree_next_chunk(root, iter, RADIX_TREE_ITER_CONTIG);
}

// The first non-empty slot at or above `index`.
static inline void **radix_tree_iter_find(const struct radix_tree_root *root, struct radix_tree_iter *iter,
                                          unsigned long index)
{
	radix_tree_iter_init(iter, index);
	return radix_tree_next_chunk(root, iter, 0);
}

static inline unsigned long __radix_tree_iter_add(const struct radix_tree_iter *iter, unsigned long slots)
{
	return iter->index + (slots << iter->shift);
}

static inline long radix_tree_chunk_size(const struct radix_tree_iter *iter)
{
	return (long)((iter->next_index - iter->index) >> iter->shift);
}

// The next slot of the current chunk after `slot`, or null at the chunk's
// end (the caller then asks for the next chunk).
static __always_inline void **radix_tree_next_slot(void **slot, struct radix_tree_iter *iter, unsigned flags)
{
	if (flags & RADIX_TREE_ITER_TAGGED) {
		iter->tags >>= 1;
		if (unlikely(!iter->tags))
			return nullptr;
		if (likely(iter->tags & 1UL)) {
			iter->index = __radix_tree_iter_add(iter, 1);
			slot++;
			goto found;
		}
		if (!(flags & RADIX_TREE_ITER_CONTIG)) {
			unsigned int skip = __builtin_ctzl(iter->tags);

			iter->tags >>= skip;
			iter->index = __radix_tree_iter_add(iter, skip + 1);
			slot += skip + 1;
			goto found;
		}
	} else {
		long count = radix_tree_chunk_size(iter);

		while (--count > 0) {
			slot++;
			iter->index = __radix_tree_iter_add(iter, 1);
			if (likely(*slot))
				goto found;
			if (flags & RADIX_TREE_ITER_CONTIG) {
				// A hole ends a contiguous walk for good.
				iter->next_index = 0;
				break;
			}
		}
	}
	return nullptr;

found:
	if (unlikely(radix_tree_is_internal_node(READ_ONCE(*slot))))
		return __radix_tree_next_slot(slot, iter, flags);
	return slot;
}

#define radix_tree_for_each_slot(slot, root, iter, start)                  \
	for (slot = radix_tree_iter_init(iter, start);                          \
	     slot || (slot = radix_tree_next_chunk(root, iter, 0));             \
	     slot = radix_tree_next_slot(slot, iter, 0))

#define radix_tree_for_each_contig(slot, root, iter, start)                          \
	for (slot = radix_tree_iter_init(iter, start);                                    \
	     slot || (slot = radix_tree_next_chunk(root, iter, RADIX_TREE_ITER_CONTIG));  \
	     slot = radix_tree_next_slot(slot, iter, RADIX_TREE_ITER_CONTIG))

#define radix_tree_for_each_tagged(slot, root, iter, start, tag)                                  \
	for (slot = radix_tree_iter_init(iter, start);                                                \
	     slot || (slot = radix_tree_next_chunk(root, iter, RADIX_TREE_ITER_TAGGED | (tag)));      \
	     slot = radix_tree_next_slot(slot, iter, RADIX_TREE_ITER_TAGGED | (tag)))
