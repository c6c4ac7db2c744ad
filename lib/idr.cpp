// Integer id allocators on the radix tree in IDR mode (see <zorva/idr.h>).
#include <zorva/idr.h>
#include <zorva/bug.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/bitops.h>
#include <zorva/kernel.h>
#include <zorva/slab.h>
#include <zorva/spinlock.h>
#include <zorva/string.h>

// The largest IDA block index: ids stay below 2^31.
#define IDA_MAX (0x7fffffffUL / IDA_BITMAP_BITS)

// Serialises ida_simple_get() and ida_simple_remove() for every ida.
static DEFINE_SPINLOCK(simple_ida_lock);

namespace {

// The first clear bit at or after `bit` in a bitmap of `nbits`, or `nbits`.
unsigned long next_zero_bit(const unsigned long *map, unsigned long nbits, unsigned long bit)
{
	while (bit < nbits) {
		unsigned long word = ~map[bit / BITS_PER_LONG] >> (bit % BITS_PER_LONG);

		if (word) {
			bit += __builtin_ctzl(word);
			return bit < nbits ? bit : nbits;
		}
		bit = (bit / BITS_PER_LONG + 1) * BITS_PER_LONG;
	}
	return nbits;
}

inline bool bit_is_set(const unsigned long *map, unsigned long bit)
{
	return (map[bit / BITS_PER_LONG] >> (bit % BITS_PER_LONG)) & 1;
}

inline void set_bit_in(unsigned long *map, unsigned long bit) { map[bit / BITS_PER_LONG] |= 1UL << (bit % BITS_PER_LONG); }
inline void clear_bit_in(unsigned long *map, unsigned long bit)
{
	map[bit / BITS_PER_LONG] &= ~(1UL << (bit % BITS_PER_LONG));
}

bool bitmap_all(const unsigned long *map, unsigned long words, unsigned long value)
{
	for (unsigned long i = 0; i < words; i++)
		if (map[i] != value)
			return false;
	return true;
}

} // namespace

extern "C" {

int idr_alloc_cmn(struct idr *idr, void *ptr, unsigned long *index, unsigned long start, unsigned long end,
                  gfp_t gfp, bool ext)
{
	struct radix_tree_iter iter;
	unsigned long max;
	void **slot;

	if (WARN_ON_ONCE(radix_tree_is_internal_node(ptr)))
		return -EINVAL;

	if (ext) {
		max = end - 1;
	} else {
		int iend = (int)end;
		max = iend > 0 ? (unsigned long)(iend - 1) : (unsigned long)INT_MAX;
	}

	radix_tree_iter_init(&iter, start);
	slot = idr_get_free(&idr->idr_rt, &iter, gfp, max);
	if (IS_ERR(slot))
		return (int)PTR_ERR(slot);

	radix_tree_iter_replace(&idr->idr_rt, &iter, slot, ptr);
	radix_tree_iter_tag_clear(&idr->idr_rt, &iter, IDR_FREE);
	if (index)
		*index = iter.index;
	return 0;
}

int idr_alloc_cyclic(struct idr *idr, void *ptr, int start, int end, gfp_t gfp)
{
	int id, curr = (int)idr->next;

	if (curr < start)
		curr = start;
	id = idr_alloc(idr, ptr, curr, end, gfp);
	// Nothing free from the cursor on: wrap to `start`, up to the cursor.
	if (id == -ENOSPC && curr > start)
		id = idr_alloc(idr, ptr, start, curr, gfp);
	if (id >= 0)
		idr->next = (u32)id + 1;
	return id;
}

int idr_for_each(const struct idr *idr, int (*fn)(int id, void *p, void *data), void *data)
{
	struct radix_tree_iter iter;
	void **slot;

	radix_tree_for_each_slot(slot, &idr->idr_rt, &iter, 0) {
		int ret = fn((int)iter.index, rcu_dereference_raw(*slot), data);
		if (ret)
			return ret;
	}
	return 0;
}

void *idr_get_next(struct idr *idr, int *nextid)
{
	struct radix_tree_iter iter;
	void **slot;

	if (*nextid < 0)
		return nullptr;
	slot = radix_tree_iter_find(&idr->idr_rt, &iter, (unsigned long)*nextid);
	if (!slot)
		return nullptr;
	*nextid = (int)iter.index;
	return rcu_dereference_raw(*slot);
}

void *idr_get_next_ext(struct idr *idr, unsigned long *nextid)
{
	struct radix_tree_iter iter;
	void **slot;

	slot = radix_tree_iter_find(&idr->idr_rt, &iter, *nextid);
	if (!slot)
		return nullptr;
	*nextid = iter.index;
	return rcu_dereference_raw(*slot);
}

void *idr_replace_ext(struct idr *idr, void *ptr, unsigned long id)
{
	struct radix_tree_node *node;
	void **slot = nullptr;
	void *entry;

	if (WARN_ON_ONCE(radix_tree_is_internal_node(ptr)))
		return ERR_PTR(-EINVAL);

	entry = __radix_tree_lookup(&idr->idr_rt, id, &node, &slot);
	if (!slot || radix_tree_tag_get(&idr->idr_rt, id, IDR_FREE))
		return ERR_PTR(-ENOENT);
	__radix_tree_replace(&idr->idr_rt, node, slot, ptr, nullptr, nullptr);
	return entry;
}

void *idr_replace(struct idr *idr, void *ptr, int id)
{
	if (id < 0)
		return ERR_PTR(-EINVAL);
	return idr_replace_ext(idr, ptr, (unsigned long)id);
}

// Block `index` of the ida holds ids 1024·index to 1024·index + 1023, either
// packed into the slot (bit b + 2 for offset b, ids up to offset 61) or in a
// 1024-bit bitmap. The slot's free tag is clear only when its bitmap is full.
int ida_get_new_above(struct ida *ida, int start, int *id)
{
	struct radix_tree_root *root = &ida->ida_rt;
	struct radix_tree_iter iter;
	struct ida_bitmap *bitmap;
	unsigned long index, bit, ebit;
	unsigned long newid;
	void **slot;

	// A negative start reads as a huge one, beyond every id.
	index = (unsigned long)start / IDA_BITMAP_BITS;
	bit = (unsigned long)start % IDA_BITMAP_BITS;
	ebit = bit + RADIX_TREE_EXCEPTIONAL_SHIFT;

	slot = radix_tree_iter_init(&iter, index);
	for (;;) {
		if (slot)
			slot = radix_tree_next_slot(slot, &iter, RADIX_TREE_ITER_TAGGED | IDR_FREE);
		if (!slot) {
			slot = idr_get_free(root, &iter, GFP_NOWAIT, IDA_MAX);
			if (IS_ERR(slot)) {
				if (slot == ERR_PTR(-ENOMEM))
					return -EAGAIN;
				return (int)PTR_ERR(slot);
			}
		}
		// A block beyond the first one is searched from its start.
		if (iter.index > index) {
			bit = 0;
			ebit = RADIX_TREE_EXCEPTIONAL_SHIFT;
		}
		newid = iter.index * IDA_BITMAP_BITS;
		bitmap = (struct ida_bitmap *)rcu_dereference_raw(*slot);

		if (radix_tree_exception(bitmap)) {
			unsigned long packed = (unsigned long)bitmap;

			ebit = next_zero_bit(&packed, BITS_PER_LONG, ebit);
			if (ebit < BITS_PER_LONG) {
				packed |= 1UL << ebit;
				rcu_assign_pointer(*slot, (void *)packed);
				*id = (int)(newid + ebit - RADIX_TREE_EXCEPTIONAL_SHIFT);
				return 0;
			}
			// The packed bits are used up: move them into a full bitmap.
			bitmap = ida_spare_bitmap_take();
			if (!bitmap)
				return -EAGAIN;
			memset(bitmap, 0, sizeof(*bitmap));
			bitmap->bitmap[0] = packed >> RADIX_TREE_EXCEPTIONAL_SHIFT;
			rcu_assign_pointer(*slot, (void *)bitmap);
			if (iter.node)
				iter.node->exceptional--;
		}

		if (bitmap) {
			bit = next_zero_bit(bitmap->bitmap, IDA_BITMAP_BITS, bit);
			if (bit == IDA_BITMAP_BITS)
				continue;
			newid += bit;
			if (newid > INT_MAX)
				return -ENOSPC;
			set_bit_in(bitmap->bitmap, bit);
			if (bitmap_all(bitmap->bitmap, IDA_BITMAP_LONGS, ~0UL))
				radix_tree_iter_tag_clear(root, &iter, IDR_FREE);
		} else {
			newid += bit;
			if (newid > INT_MAX)
				return -ENOSPC;
			if (ebit < BITS_PER_LONG) {
				void *packed = (void *)((1UL << ebit) | RADIX_TREE_EXCEPTIONAL_ENTRY);
				radix_tree_iter_replace(root, &iter, slot, packed);
				*id = (int)newid;
				return 0;
			}
			bitmap = ida_spare_bitmap_take();
			if (!bitmap)
				return -EAGAIN;
			memset(bitmap, 0, sizeof(*bitmap));
			set_bit_in(bitmap->bitmap, bit);
			radix_tree_iter_replace(root, &iter, slot, bitmap);
		}

		*id = (int)newid;
		return 0;
	}
}

void ida_remove(struct ida *ida, int id)
{
	unsigned long index, offset;
	struct radix_tree_iter iter;
	struct ida_bitmap *bitmap;
	unsigned long *bits;
	void **slot;

	// A negative id was never handed out.
	if (id < 0)
		goto not_allocated;
	index = (unsigned long)id / IDA_BITMAP_BITS;
	offset = (unsigned long)id % IDA_BITMAP_BITS;

	slot = radix_tree_iter_lookup(&ida->ida_rt, &iter, index);
	if (!slot)
		goto not_allocated;

	bitmap = (struct ida_bitmap *)rcu_dereference_raw(*slot);
	if (radix_tree_exception(bitmap)) {
		bits = (unsigned long *)slot;
		offset += RADIX_TREE_EXCEPTIONAL_SHIFT;
		if (offset >= BITS_PER_LONG)
			goto not_allocated;
	} else {
		bits = bitmap->bitmap;
	}
	if (!bit_is_set(bits, offset))
		goto not_allocated;

	clear_bit_in(bits, offset);
	radix_tree_iter_tag_set(&ida->ida_rt, &iter, IDR_FREE);
	if (radix_tree_exception(bitmap)) {
		if (rcu_dereference_raw(*slot) == (void *)RADIX_TREE_EXCEPTIONAL_ENTRY)
			radix_tree_iter_delete(&ida->ida_rt, &iter, slot);
	} else if (bitmap_all(bits, IDA_BITMAP_LONGS, 0)) {
		kfree(bitmap);
		radix_tree_iter_delete(&ida->ida_rt, &iter, slot);
	}
	return;

not_allocated:
	WARN(1, "ida_remove called for id=%d which is not allocated.\n", id);
}

void ida_destroy(struct ida *ida)
{
	struct radix_tree_iter iter;
	void **slot;

	radix_tree_for_each_slot(slot, &ida->ida_rt, &iter, 0) {
		struct ida_bitmap *bitmap = (struct ida_bitmap *)rcu_dereference_raw(*slot);
		if (!radix_tree_exception(bitmap))
			kfree(bitmap);
		radix_tree_iter_delete(&ida->ida_rt, &iter, slot);
	}
}

int ida_simple_get(struct ida *ida, unsigned int start, unsigned int end, gfp_t gfp_mask)
{
	unsigned int max;
	unsigned long flags;
	int ret, id;

	BUG_ON((int)start < 0);
	BUG_ON((int)end < 0);

	if (end == 0) {
		max = 0x80000000u;
	} else {
		BUG_ON(end < start);
		max = end - 1;
	}

	for (;;) {
		if (!ida_pre_get(ida, gfp_mask))
			return -ENOMEM;

		spin_lock_irqsave(&simple_ida_lock, flags);
		ret = ida_get_new_above(ida, (int)start, &id);
		if (!ret) {
			if ((unsigned int)id > max) {
				ida_remove(ida, id);
				ret = -ENOSPC;
			} else {
				ret = id;
			}
		}
		spin_unlock_irqrestore(&simple_ida_lock, flags);

		if (likely(ret != -EAGAIN))
			return ret;
	}
}

void ida_simple_remove(struct ida *ida, unsigned int id)
{
	unsigned long flags;

	BUG_ON((int)id < 0);
	spin_lock_irqsave(&simple_ida_lock, flags);
	ida_remove(ida, (int)id);
	spin_unlock_irqrestore(&simple_ida_lock, flags);
}

} // extern "C"
