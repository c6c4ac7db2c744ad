// The per-CPU allocator's chunk maps: allocation inside a chunk with a
// bitmap of 4-byte granules, a boundary bitmap that marks where each area
// starts and ends, and a hint per page (longest free run, the free runs at
// both ends, the first free bit) so that chunks and pages that cannot hold
// a request are passed over. Chunks are kept in slot lists by free size.
// The caller holds pcpu_lock for everything here.
#include <zorva/kernel.h>
#include <zorva/bitmap.h>
#include <zorva/find_bit.h>
#include <zorva/bitops.h>
#include <zorva/list.h>
#include <zorva/spinlock.h>
#include <zorva/lockdep.h>
#include <zorva/bug.h>
#include <zorva/debug_locks.h>
#include "percpu_internal.h"

extern "C" {

DEFINE_SPINLOCK(pcpu_lock);
int pcpu_unit_pages;
int pcpu_nr_slots;
int pcpu_nr_empty_pop_pages;
struct pcpu_chunk *pcpu_reserved_chunk;
struct list_head *pcpu_slot;

}

namespace {

constexpr int kBlockBits = PCPU_BITS_PER_BLOCK;

// The last set bit below `before`, or -1.
int find_prev_set_bit(const unsigned long *map, int before)
{
	if (before <= 0)
		return -1;
	int word = (before - 1) / BITS_PER_LONG;
	unsigned long bits = map[word];
	int top = (before - 1) % BITS_PER_LONG;
	if (top < BITS_PER_LONG - 1)
		bits &= (2UL << top) - 1;
	for (;;) {
		if (bits)
			return word * BITS_PER_LONG + (int)__fls(bits);
		if (--word < 0)
			return -1;
		bits = map[word];
	}
}

// Whether a free run at `start` is a better hint than one of equal length
// at `cur`: the lowest start wins when it is 0, otherwise the start with the
// higher lowest set bit (the better aligned run).
bool better_aligned(int start, int cur)
{
	if (!cur)
		return false;
	return !start || __builtin_ctz((unsigned)start) > __builtin_ctz((unsigned)cur);
}

void hint_consider(int *longest, int *longest_start, int start, int len)
{
	if (len > *longest || (len == *longest && better_aligned(start, *longest_start))) {
		*longest = len;
		*longest_start = start;
	}
}

void block_hint_full(struct pcpu_block_hint *hint)
{
	hint->longest_run = hint->head_run = hint->tail_run = kBlockBits;
	hint->longest_run_start = 0;
	hint->first_free_bit = 0;
}

void block_hint_empty(struct pcpu_block_hint *hint)
{
	hint->longest_run = hint->head_run = hint->tail_run = 0;
	hint->longest_run_start = 0;
	hint->first_free_bit = kBlockBits;
}

bool block_is_free(const struct pcpu_chunk *chunk, int block)
{
	return chunk->page_hints[block].longest_run == kBlockBits;
}

bool page_populated(const struct pcpu_chunk *chunk, int page)
{
	return test_bit(page, chunk->populated);
}

void empty_pages_adjust(struct pcpu_chunk *chunk, int delta)
{
	chunk->pages_empty_populated += delta;
	if (chunk != pcpu_reserved_chunk)
		pcpu_nr_empty_pop_pages += delta;
}

// Marks [bit, bit + bits) used with its boundaries and keeps the counters,
// the lowest free bit, the page hints and the empty-page counts exact.
} // namespace

extern "C" void pcpu_area_claim(struct pcpu_chunk *chunk, int bit, int bits)
{
	int first_block = bit / kBlockBits, last_block = (bit + bits - 1) / kBlockBits;
	int emptied = 0;
	for (int b = first_block; b <= last_block; b++)
		if (block_is_free(chunk, b) && page_populated(chunk, b))
			emptied++;

	bitmap_set(chunk->used_bits, (unsigned)bit, (unsigned)bits);
	set_bit((unsigned)bit, chunk->edge_bits);
	if (bits > 1)
		bitmap_clear(chunk->edge_bits, (unsigned)bit + 1, (unsigned)bits - 1);
	set_bit((unsigned)(bit + bits), chunk->edge_bits);
	chunk->bytes_free -= bits * PCPU_MIN_ALLOC_SIZE;
	if (bit == chunk->lowest_free_bit)
		chunk->lowest_free_bit = (int)find_next_zero_bit(
			chunk->used_bits, (unsigned long)pcpu_chunk_map_bits(chunk), (unsigned long)(bit + bits));

	pcpu_block_hint_refresh(chunk, first_block);
	for (int b = first_block + 1; b < last_block; b++)
		block_hint_empty(&chunk->page_hints[b]);
	if (last_block != first_block)
		pcpu_block_hint_refresh(chunk, last_block);
	if (emptied)
		empty_pages_adjust(chunk, -emptied);

	// The chunk's longest run is touched only when the area lies in it.
	if (bit >= chunk->longest_free_start && bit < chunk->longest_free_start + chunk->longest_free)
		pcpu_chunk_hint_refresh(chunk);
}

extern "C" {

int pcpu_size_to_slot(int size)
{
	if (size == pcpu_unit_pages * (int)PAGE_SIZE)
		return pcpu_nr_slots - 1;
	return max(fls((unsigned)size) - PCPU_SLOT_BASE_SHIFT + 2, 1);
}

int pcpu_chunk_slot_of(const struct pcpu_chunk *chunk)
{
	if (chunk->bytes_free < PCPU_MIN_ALLOC_SIZE || chunk->longest_free == 0)
		return 0;
	return pcpu_size_to_slot(chunk->bytes_free);
}

void pcpu_chunk_move_slot(struct pcpu_chunk *chunk, int old_slot)
{
	if (chunk == pcpu_reserved_chunk)
		return;
	int slot = pcpu_chunk_slot_of(chunk);
	if (slot == old_slot)
		return;
	// A chunk that gained free space goes in front, so that the fuller
	// chunks of a slot are tried first.
	if (slot > old_slot)
		list_move(&chunk->list, &pcpu_slot[slot]);
	else
		list_move_tail(&chunk->list, &pcpu_slot[slot]);
}

void pcpu_chunk_maps_init(struct pcpu_chunk *chunk)
{
	int map_bits = pcpu_chunk_map_bits(chunk);
	bitmap_zero(chunk->used_bits, (unsigned)map_bits);
	bitmap_zero(chunk->edge_bits, (unsigned)map_bits + 1);
	set_bit(0, chunk->edge_bits);
	set_bit((unsigned)map_bits, chunk->edge_bits);
	bitmap_zero(chunk->populated, (unsigned)chunk->nr_pages);
	for (int b = 0; b < chunk->nr_pages; b++)
		block_hint_full(&chunk->page_hints[b]);
	chunk->bytes_free = chunk->nr_pages * (int)PAGE_SIZE;
	chunk->longest_free = map_bits;
	chunk->longest_free_start = 0;
	chunk->lowest_free_bit = 0;
	chunk->pages_populated = 0;
	chunk->pages_empty_populated = 0;
}

void pcpu_block_hint_refresh(struct pcpu_chunk *chunk, int block)
{
	struct pcpu_block_hint *hint = &chunk->page_hints[block];
	unsigned long base = (unsigned long)block * kBlockBits;
	unsigned long end = base + kBlockBits;
	int from = min(hint->first_free_bit, kBlockBits);
	int longest = 0, longest_start = 0, first = kBlockBits;
	hint->head_run = hint->tail_run = 0;

	unsigned long rs = find_next_zero_bit(chunk->used_bits, end, base + (unsigned long)from);
	while (rs < end) {
		unsigned long re = find_next_bit(chunk->used_bits, end, rs);
		int s = (int)(rs - base), e = (int)(re - base);
		first = min(first, s);
		if (s == 0)
			hint->head_run = e;
		if (e == kBlockBits)
			hint->tail_run = e - s;
		hint_consider(&longest, &longest_start, s, e - s);
		if (re >= end)
			break;
		rs = find_next_zero_bit(chunk->used_bits, end, re);
	}
	hint->longest_run = longest;
	hint->longest_run_start = longest_start;
	hint->first_free_bit = first;
}

void pcpu_chunk_hint_refresh(struct pcpu_chunk *chunk)
{
	unsigned long map_bits = (unsigned long)pcpu_chunk_map_bits(chunk);
	int longest = 0, longest_start = 0, empty = 0;
	unsigned long rs = find_next_zero_bit(chunk->used_bits, map_bits,
	                                      (unsigned long)chunk->lowest_free_bit);
	while (rs < map_bits) {
		unsigned long re = find_next_bit(chunk->used_bits, map_bits, rs);
		hint_consider(&longest, &longest_start, (int)rs, (int)(re - rs));
		// Populated whole pages inside the run hold no allocation.
		for (unsigned long page = DIV_ROUND_UP(rs, kBlockBits); page < re / kBlockBits; page++)
			if (page_populated(chunk, (int)page))
				empty++;
		if (re >= map_bits)
			break;
		rs = find_next_zero_bit(chunk->used_bits, map_bits, re);
	}
	chunk->longest_free = longest;
	chunk->longest_free_start = longest_start;
	empty_pages_adjust(chunk, empty - chunk->pages_empty_populated);
}

int pcpu_block_fit_find(struct pcpu_chunk *chunk, int bits, size_t bit_align, bool populated_only)
{
	// A chunk whose longest run is shorter than the request cannot hold it.
	if (bits > chunk->longest_free)
		return -1;
	int map_bits = pcpu_chunk_map_bits(chunk);
	int align = (int)bit_align;
	int from = chunk->lowest_free_bit;
	for (;;) {
		int rs = (int)find_next_zero_bit(chunk->used_bits, (unsigned long)map_bits, (unsigned long)from);
		if (rs >= map_bits)
			return -1;
		int re = (int)find_next_bit(chunk->used_bits, (unsigned long)map_bits, (unsigned long)rs);
		int s = ALIGN(rs, align);
		while (s + bits <= re) {
			if (!populated_only)
				return s;
			int first_page = s / kBlockBits;
			int end_page = DIV_ROUND_UP(s + bits, kBlockBits);
			int hole = (int)find_next_zero_bit(chunk->populated, (unsigned long)end_page,
			                                   (unsigned long)first_page);
			if (hole >= end_page)
				return s;
			// Go on from the first populated page after the hole.
			int next = (int)find_next_bit(chunk->populated, (unsigned long)chunk->nr_pages,
			                              (unsigned long)hole);
			if (next >= chunk->nr_pages)
				return -1;
			s = ALIGN(next * kBlockBits, align);
		}
		if (re >= map_bits)
			return -1;
		from = re;
	}
}

int pcpu_area_alloc(struct pcpu_chunk *chunk, int bits, size_t bit_align, int start)
{
	lockdep_assert_held(&pcpu_lock);
	int old_slot = pcpu_chunk_slot_of(chunk);
	unsigned long end = min((unsigned long)start + (unsigned long)bits + kBlockBits,
	                        (unsigned long)pcpu_chunk_map_bits(chunk));
	unsigned long bit = bitmap_find_next_zero_area(chunk->used_bits, end, (unsigned long)start,
	                                               (unsigned)bits, bit_align - 1);
	if (bit >= end)
		return -1;
	pcpu_area_claim(chunk, (int)bit, bits);
	pcpu_chunk_move_slot(chunk, old_slot);
	return (int)bit * PCPU_MIN_ALLOC_SIZE;
}

void pcpu_area_free(struct pcpu_chunk *chunk, int off)
{
	int old_slot = pcpu_chunk_slot_of(chunk);
	int map_bits = pcpu_chunk_map_bits(chunk);
	int bit = off / PCPU_MIN_ALLOC_SIZE;
	int end = (int)find_next_bit(chunk->edge_bits, (unsigned long)map_bits + 1, (unsigned long)bit + 1);
	int bits = end - bit;

	bitmap_clear(chunk->used_bits, (unsigned)bit, (unsigned)bits);
	chunk->bytes_free += bits * PCPU_MIN_ALLOC_SIZE;
	chunk->lowest_free_bit = min(chunk->lowest_free_bit, bit);

	int first_block = bit / kBlockBits, last_block = (end - 1) / kBlockBits;
	struct pcpu_block_hint *first = &chunk->page_hints[first_block];
	first->first_free_bit = min(first->first_free_bit, bit - first_block * kBlockBits);
	pcpu_block_hint_refresh(chunk, first_block);
	for (int b = first_block + 1; b < last_block; b++)
		block_hint_full(&chunk->page_hints[b]);
	if (last_block != first_block) {
		chunk->page_hints[last_block].first_free_bit = 0;
		pcpu_block_hint_refresh(chunk, last_block);
	}
	int filled = 0;
	for (int b = first_block; b <= last_block; b++)
		if (block_is_free(chunk, b) && page_populated(chunk, b))
			filled++;
	if (filled)
		empty_pages_adjust(chunk, filled);

	// The whole free run the area now belongs to.
	int rs = find_prev_set_bit(chunk->used_bits, bit) + 1;
	int re = (int)find_next_bit(chunk->used_bits, (unsigned long)map_bits, (unsigned long)end);
	bool spans_blocks = rs / kBlockBits != (re - 1) / kBlockBits;
	if (spans_blocks || ALIGN_DOWN(re, kBlockBits) > ALIGN(rs, kBlockBits))
		pcpu_chunk_hint_refresh(chunk);
	else
		hint_consider(&chunk->longest_free, &chunk->longest_free_start, rs, re - rs);
	pcpu_chunk_move_slot(chunk, old_slot);
}

void pcpu_chunk_mark_populated(struct pcpu_chunk *chunk, int first, int end, bool for_alloc)
{
	int added = 0, empty = 0;
	for (int page = first; page < end; page++) {
		if (page_populated(chunk, page))
			continue;
		set_bit((unsigned)page, chunk->populated);
		added++;
		if (block_is_free(chunk, page))
			empty++;
	}
	chunk->pages_populated += added;
	// Pages populated for an allocation are about to hold it.
	if (!for_alloc && empty)
		empty_pages_adjust(chunk, empty);
}

void pcpu_chunk_mark_depopulated(struct pcpu_chunk *chunk, int first, int end)
{
	int removed = 0, empty = 0;
	for (int page = first; page < end; page++) {
		if (!page_populated(chunk, page))
			continue;
		clear_bit((unsigned)page, chunk->populated);
		removed++;
		if (block_is_free(chunk, page))
			empty++;
	}
	chunk->pages_populated -= removed;
	if (empty)
		empty_pages_adjust(chunk, -empty);
}

}
