// Integer id allocators on the radix tree in IDR mode, where tag 0 means
// "free": a set bit says that the slot, or some slot below it, is free.
//
// `idr` maps each allocated id to a pointer (null is a valid pointer) and
// finds the lowest free id at or above a start, or cyclically after the last
// one handed out. `ida` only allocates and frees ids, keeping for each block
// of 1024 ids either a small bitmap packed into the slot itself (an
// exceptional entry) or a 128-byte bitmap. Writers of one idr or ida are
// serialised by the user (the simple ida calls by a lock of their own);
// idr lookups may run under RCU.
#pragma once

#include <zorva/radix-tree.h>
#include <zorva/bug.h>
#include <zorva/errno.h>

#define IDR_FREE 0
// The flag word of an empty idr or ida: IDR mode, and every id free.
#define IDR_RT_MARKER ((gfp_t)(ROOT_IS_IDR | (1u << ROOT_TAG_SHIFT)))

struct idr {
	struct radix_tree_root idr_rt;
	u32 next; // the id after the one last returned by cyclic allocation
};

#define IDR_INIT {RADIX_TREE_INIT(IDR_RT_MARKER), 0}
#define DEFINE_IDR(name) struct idr name = IDR_INIT

static inline void idr_init(struct idr *idr)
{
	INIT_RADIX_TREE(&idr->idr_rt, IDR_RT_MARKER);
	idr->next = 0;
}

static inline bool idr_is_empty(const struct idr *idr)
{
	return radix_tree_empty(&idr->idr_rt) && radix_tree_tagged(&idr->idr_rt, IDR_FREE);
}

__BEGIN_C
// Stores `ptr` under the lowest free id in [start, end) and writes the id to
// *index (when given): 0, -ENOSPC or -ENOMEM. In the int form (`ext` false)
// an `end` of 0 or less means no bound below 2^31.
int idr_alloc_cmn(struct idr *idr, void *ptr, unsigned long *index, unsigned long start, unsigned long end,
                  gfp_t gfp, bool ext);
int idr_alloc_cyclic(struct idr *idr, void *ptr, int start, int end, gfp_t gfp);
// Calls fn(id, pointer, data) for every id holding a non-null pointer, in
// increasing order, until one returns non-zero (which is returned).
int idr_for_each(const struct idr *idr, int (*fn)(int id, void *p, void *data), void *data);
// The first non-null pointer at or above *nextid, whose id is stored there.
void *idr_get_next(struct idr *idr, int *nextid);
void *idr_get_next_ext(struct idr *idr, unsigned long *nextid);
// Replaces the pointer of an allocated id; the old one, or an error pointer.
void *idr_replace(struct idr *idr, void *ptr, int id);
void *idr_replace_ext(struct idr *idr, void *ptr, unsigned long id);
// Frees every node; the stored pointers are the caller's.
void idr_destroy(struct idr *idr);
// Fills this CPU's node reserve for one allocation and returns with
// preemption disabled (even when that failed) until idr_preload_end().
void idr_preload(gfp_t gfp_mask);
__END_C

static inline int idr_alloc(struct idr *idr, void *ptr, int start, int end, gfp_t gfp)
{
	unsigned long id;
	int ret;

	if (WARN_ON_ONCE(start < 0))
		return -EINVAL;
	ret = idr_alloc_cmn(idr, ptr, &id, start, end, gfp, false);
	if (ret)
		return ret;
	return (int)id;
}

static inline int idr_alloc_ext(struct idr *idr, void *ptr, unsigned long *index, unsigned long start,
                                unsigned long end, gfp_t gfp)
{
	return idr_alloc_cmn(idr, ptr, index, start, end, gfp, true);
}

static inline void idr_preload_end(void) { preempt_enable(); }

static inline void *idr_find_ext(const struct idr *idr, unsigned long id) { return radix_tree_lookup(&idr->idr_rt, id); }
static inline void *idr_find(const struct idr *idr, int id) { return idr_find_ext(idr, (unsigned long)id); }

static inline void *idr_remove_ext(struct idr *idr, unsigned long id)
{
	return radix_tree_delete_item(&idr->idr_rt, id, nullptr);
}
static inline void *idr_remove(struct idr *idr, int id) { return idr_remove_ext(idr, (unsigned long)id); }

#define idr_for_each_entry(idr, entry, id) \
	for (id = 0; ((entry) = idr_get_next(idr, &(id))) != nullptr; ++id)

// One block of 1024 ids.
#define IDA_CHUNK_SIZE 128
#define IDA_BITMAP_LONGS (IDA_CHUNK_SIZE / sizeof(long))
#define IDA_BITMAP_BITS (IDA_BITMAP_LONGS * sizeof(long) * 8)

struct ida_bitmap {
	unsigned long bitmap[IDA_BITMAP_LONGS];
};

struct ida {
	struct radix_tree_root ida_rt;
};

#define IDA_INIT {RADIX_TREE_INIT(IDR_RT_MARKER)}
#define DEFINE_IDA(name) struct ida name = IDA_INIT

static inline void ida_init(struct ida *ida) { INIT_RADIX_TREE(&ida->ida_rt, IDR_RT_MARKER); }
static inline bool ida_is_empty(const struct ida *ida) { return radix_tree_empty(&ida->ida_rt); }

__BEGIN_C
// Fills this CPU's node reserve and spare bitmap: 1, or 0 when memory is
// short.
int ida_pre_get(struct ida *ida, gfp_t gfp_mask);
// The lowest free id at or above `start`: 0 with *id set, -EAGAIN when the
// caller must call ida_pre_get() and retry, or -ENOSPC.
int ida_get_new_above(struct ida *ida, int start, int *id);
void ida_remove(struct ida *ida, int id);
void ida_destroy(struct ida *ida);
// An id in [start, end) (`end` 0: no bound below 2^31), or -ENOMEM/-ENOSPC.
int ida_simple_get(struct ida *ida, unsigned int start, unsigned int end, gfp_t gfp_mask);
void ida_simple_remove(struct ida *ida, unsigned int id);
__END_C

static inline int ida_get_new(struct ida *ida, int *id) { return ida_get_new_above(ida, 0, id); }
