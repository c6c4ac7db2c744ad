// Scalable bitmaps: bits are taken with an atomic test-and-set and freed
// with an atomic clear; no lock protects the map. The queue form keeps
// per-CPU search hints (a stale one only costs a longer search) and wakes
// its sleepers in batches, rotating over eight wait queues, with the
// concurrent freers sorted out by compare-and-swap on each queue's count.
#include <zorva/sbitmap.h>
#include <zorva/bitmap.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/kernel.h>
#include <zorva/random.h>
#include <zorva/sched.h>
#include <zorva/atomic.h>
#include <zorva/seq_file.h>

namespace {

void full_barrier() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

// Splits depth over the words: full words, then the rest in the last.
void split_depth(struct sbitmap *sb, unsigned int depth)
{
	unsigned int bits_per_word = 1U << sb->shift;
	for (unsigned int i = 0; i < sb->map_nr; i++) {
		sb->map[i].depth = min(depth, bits_per_word);
		depth -= (unsigned int)sb->map[i].depth;
	}
}

// A free bit of one word at or after hint (restarting once from 0 when
// wrap allows), taken; -1 when none. A bit another CPU took first sends
// the search on past it.
int get_word(unsigned long *word, unsigned long depth, unsigned int hint, bool wrap)
{
	unsigned int orig_hint = hint;
	int nr;

	for (;;) {
		nr = (int)find_next_zero_bit(word, depth, hint);
		if (unlikely((unsigned long)nr >= depth)) {
			// The search began part way in: look at the start too.
			if (orig_hint && hint && wrap) {
				hint = orig_hint = 0;
				continue;
			}
			return -1;
		}
		if (!test_and_set_bit_lock((unsigned long)nr, word))
			return nr;
		hint = (unsigned int)nr + 1;
		if (hint >= depth - 1)
			hint = 0;
	}
}

} // namespace

extern "C" int sbitmap_init_node(struct sbitmap *sb, unsigned int depth, int shift, gfp_t flags,
                                 int node)
{
	if (shift < 0) {
		shift = ilog2(BITS_PER_LONG);
		// Small maps spread over at least four words (and cache lines);
		// below four bits that cannot work anyway.
		if (depth >= 4) {
			while ((4U << shift) > depth)
				shift--;
		}
	}
	if (shift > ilog2(BITS_PER_LONG))
		return -EINVAL;

	sb->shift = (unsigned int)shift;
	sb->depth = depth;
	sb->map_nr = DIV_ROUND_UP(depth, 1U << shift);

	if (depth == 0) {
		sb->map = nullptr;
		return 0;
	}
	sb->map = (struct sbitmap_word *)kzalloc_node(sb->map_nr * sizeof(*sb->map), flags, node);
	if (!sb->map)
		return -ENOMEM;
	split_depth(sb, depth);
	return 0;
}

extern "C" void sbitmap_resize(struct sbitmap *sb, unsigned int depth)
{
	sb->depth = depth;
	sb->map_nr = DIV_ROUND_UP(depth, 1U << sb->shift);
	split_depth(sb, depth);
}

namespace {

// Each word once, from the hint's word on, wrapping to word 0; in each word
// only the first `depth_limit` bits (or its whole depth) are tried.
int get_from_words(struct sbitmap *sb, unsigned int alloc_hint, unsigned long depth_limit, bool wrap)
{
	unsigned int index = SB_NR_TO_INDEX(sb, alloc_hint);
	int nr = -1;

	for (unsigned int i = 0; i < sb->map_nr; i++) {
		nr = get_word(&sb->map[index].word, min(sb->map[index].depth, depth_limit),
		              SB_NR_TO_BIT(sb, alloc_hint), wrap);
		if (nr != -1) {
			nr += (int)(index << sb->shift);
			break;
		}
		index++;
		alloc_hint = index << sb->shift;
		if (index >= sb->map_nr) {
			index = 0;
			alloc_hint = 0;
		}
	}
	return nr;
}

} // namespace

extern "C" int sbitmap_get(struct sbitmap *sb, unsigned int alloc_hint, bool round_robin)
{
	return get_from_words(sb, alloc_hint, ~0UL, !round_robin);
}

extern "C" int sbitmap_get_shallow(struct sbitmap *sb, unsigned int alloc_hint,
                                   unsigned long shallow_depth)
{
	return get_from_words(sb, alloc_hint, shallow_depth, true);
}

extern "C" bool sbitmap_any_bit_set(const struct sbitmap *sb)
{
	for (unsigned int i = 0; i < sb->map_nr; i++)
		if (sb->map[i].word)
			return true;
	return false;
}

extern "C" bool sbitmap_any_bit_clear(const struct sbitmap *sb)
{
	for (unsigned int i = 0; i < sb->map_nr; i++) {
		const struct sbitmap_word *word = &sb->map[i];
		if (find_next_zero_bit(&word->word, word->depth, 0) < word->depth)
			return true;
	}
	return false;
}

extern "C" unsigned int sbitmap_weight(const struct sbitmap *sb)
{
	unsigned int weight = 0;
	for (unsigned int i = 0; i < sb->map_nr; i++)
		weight += __bitmap_weight(&sb->map[i].word, (unsigned int)sb->map[i].depth);
	return weight;
}

extern "C" void sbitmap_show(struct sbitmap *sb, struct seq_file *m)
{
	seq_printf(m, "depth=%u\n", sb->depth);
	seq_printf(m, "busy=%u\n", sbitmap_weight(sb));
	seq_printf(m, "bits_per_word=%u\n", 1U << sb->shift);
	seq_printf(m, "map_nr=%u\n", sb->map_nr);
}

namespace {

// One byte of the dump: 16 to a line after the offset, a space before
// every even byte.
void emit_byte(struct seq_file *m, unsigned int offset, u8 byte)
{
	if ((offset & 0xf) == 0) {
		if (offset != 0)
			seq_putc(m, '\n');
		seq_printf(m, "%08x:", offset);
	}
	if ((offset & 0x1) == 0)
		seq_putc(m, ' ');
	seq_printf(m, "%02x", byte);
}

} // namespace

extern "C" void sbitmap_bitmap_show(struct sbitmap *sb, struct seq_file *m)
{
	u8 byte = 0;
	unsigned int byte_bits = 0, offset = 0;

	// The usable bits of all words, packed without gaps.
	for (unsigned int i = 0; i < sb->map_nr; i++) {
		unsigned long word = READ_ONCE(sb->map[i].word);
		unsigned int word_bits = (unsigned int)READ_ONCE(sb->map[i].depth);

		while (word_bits > 0) {
			unsigned int bits = min(8 - byte_bits, word_bits);
			byte |= (u8)((word & (BIT(bits) - 1)) << byte_bits);
			byte_bits += bits;
			if (byte_bits == 8) {
				emit_byte(m, offset, byte);
				byte = 0;
				byte_bits = 0;
				offset++;
			}
			word >>= bits;
			word_bits -= bits;
		}
	}
	if (byte_bits) {
		emit_byte(m, offset, byte);
		offset++;
	}
	if (offset)
		seq_putc(m, '\n');
}

// ---------------------------------------------------------------------------
// The queue.

namespace {

int sbq_index_inc(int index) { return (index + 1) & (SBQ_WAIT_QUEUES - 1); }

void sbq_index_atomic_inc(atomic_t *index)
{
	int old = atomic_read(index);
	atomic_cmpxchg(index, old, sbq_index_inc(old));
}

// Small enough that the usable depth (limited by the shallow depth in each
// word) wakes every queue: each batch of frees wakes one queue.
unsigned int sbq_calc_wake_batch(struct sbitmap_queue *sbq, unsigned int depth)
{
	unsigned int shift = sbq->sb.shift;
	unsigned int shallow_depth = min(1U << shift, sbq->min_shallow_depth);
	unsigned int usable = (depth >> shift) * shallow_depth +
	                      min(depth & ((1U << shift) - 1), shallow_depth);
	return clamp(usable / SBQ_WAIT_QUEUES, 1U, (unsigned int)SBQ_WAKE_BATCH);
}

void sbitmap_queue_update_wake_batch(struct sbitmap_queue *sbq, unsigned int depth)
{
	unsigned int wake_batch = sbq_calc_wake_batch(sbq, depth);

	if (sbq->wake_batch != wake_batch) {
		WRITE_ONCE(sbq->wake_batch, wake_batch);
		// The new batch is seen before the counts are reset (paired with
		// the barrier in the wake-up).
		full_barrier();
		for (int i = 0; i < SBQ_WAIT_QUEUES; i++)
			atomic_set(&sbq->ws[i].wait_cnt, 1);
	}
}

// This CPU's hint, read and written with preemption disabled.
unsigned int hint_read(struct sbitmap_queue *sbq)
{
	preempt_disable();
	unsigned int hint = READ_ONCE(*this_cpu_ptr(sbq->alloc_hint));
	preempt_enable();
	return hint;
}

void hint_write(struct sbitmap_queue *sbq, unsigned int hint)
{
	preempt_disable();
	WRITE_ONCE(*this_cpu_ptr(sbq->alloc_hint), hint);
	preempt_enable();
}

// The hint this CPU starts from, renewed at random when the map shrank
// below it.
unsigned int start_hint(struct sbitmap_queue *sbq, unsigned int depth)
{
	unsigned int hint = hint_read(sbq);
	if (unlikely(hint >= depth)) {
		hint = depth ? prandom_u32() % depth : 0;
		hint_write(sbq, hint);
	}
	return hint;
}

void update_hint(struct sbitmap_queue *sbq, int nr, unsigned int hint, unsigned int depth)
{
	if (nr == -1) {
		// A full map: the hint is no use.
		hint_write(sbq, 0);
	} else if ((unsigned int)nr == hint || unlikely(sbq->round_robin)) {
		// Only a hint that was used moves on.
		hint = (unsigned int)nr + 1;
		if (hint >= depth - 1)
			hint = 0;
		hint_write(sbq, hint);
	}
}

// The first queue from wake_index on that has sleepers, made the new
// wake_index; null when nobody sleeps.
struct sbq_wait_state *sbq_wake_ptr(struct sbitmap_queue *sbq)
{
	int wake_index = atomic_read(&sbq->wake_index);

	for (int i = 0; i < SBQ_WAIT_QUEUES; i++) {
		struct sbq_wait_state *ws = &sbq->ws[wake_index];
		if (waitqueue_active(&ws->wait)) {
			int o = atomic_read(&sbq->wake_index);
			if (wake_index != o)
				atomic_cmpxchg(&sbq->wake_index, o, wake_index);
			return ws;
		}
		wake_index = sbq_index_inc(wake_index);
	}
	return nullptr;
}

// One round; true when it lost a race and must be repeated.
bool sbq_wake_up(struct sbitmap_queue *sbq)
{
	struct sbq_wait_state *ws = sbq_wake_ptr(sbq);
	if (!ws)
		return false;

	int wait_cnt = __atomic_sub_fetch(&ws->wait_cnt.counter, 1, __ATOMIC_SEQ_CST);
	if (wait_cnt > 0)
		return false;

	unsigned int wake_batch = READ_ONCE(sbq->wake_batch);
	// The batch is read before the count is reset (paired with the barrier
	// of a batch update).
	full_barrier();
	// Of concurrent freers that reached 0 here, one resets the count and
	// wakes the batch; the others go round again, to another queue.
	if (atomic_cmpxchg(&ws->wait_cnt, wait_cnt, (int)wake_batch) != wait_cnt)
		return true;
	sbq_index_atomic_inc(&sbq->wake_index);
	wake_up_nr(&ws->wait, (int)wake_batch);
	return false;
}

} // namespace

extern "C" int sbitmap_queue_init_node(struct sbitmap_queue *sbq, unsigned int depth, int shift,
                                       bool round_robin, gfp_t flags, int node)
{
	int ret = sbitmap_init_node(&sbq->sb, depth, shift, flags, node);
	if (ret)
		return ret;

	sbq->alloc_hint = alloc_percpu_gfp(unsigned int, flags);
	if (!sbq->alloc_hint) {
		sbitmap_free(&sbq->sb);
		return -ENOMEM;
	}
	// Random starting points keep the CPUs apart.
	if (depth && !round_robin) {
		unsigned int cpu;
		for_each_possible_cpu(cpu)
			*per_cpu_ptr(sbq->alloc_hint, cpu) = prandom_u32() % depth;
	}

	sbq->min_shallow_depth = UINT_MAX;
	sbq->wake_batch = sbq_calc_wake_batch(sbq, depth);
	atomic_set(&sbq->wake_index, 0);

	sbq->ws = (struct sbq_wait_state *)kzalloc_node(SBQ_WAIT_QUEUES * sizeof(*sbq->ws), flags, node);
	if (!sbq->ws) {
		free_percpu(sbq->alloc_hint);
		sbitmap_free(&sbq->sb);
		return -ENOMEM;
	}
	for (int i = 0; i < SBQ_WAIT_QUEUES; i++) {
		init_waitqueue_head(&sbq->ws[i].wait);
		atomic_set(&sbq->ws[i].wait_cnt, (int)sbq->wake_batch);
	}
	sbq->round_robin = round_robin;
	return 0;
}

extern "C" void sbitmap_queue_resize(struct sbitmap_queue *sbq, unsigned int depth)
{
	sbitmap_queue_update_wake_batch(sbq, depth);
	sbitmap_resize(&sbq->sb, depth);
}

extern "C" void sbitmap_queue_min_shallow_depth(struct sbitmap_queue *sbq,
                                                unsigned int min_shallow_depth)
{
	sbq->min_shallow_depth = min_shallow_depth;
	sbitmap_queue_update_wake_batch(sbq, sbq->sb.depth);
}

extern "C" int __sbitmap_queue_get(struct sbitmap_queue *sbq)
{
	unsigned int depth = READ_ONCE(sbq->sb.depth);
	unsigned int hint = start_hint(sbq, depth);
	int nr = sbitmap_get(&sbq->sb, hint, sbq->round_robin);
	update_hint(sbq, nr, hint, depth);
	return nr;
}

extern "C" int __sbitmap_queue_get_shallow(struct sbitmap_queue *sbq, unsigned int shallow_depth)
{
	// The wake batch was sized for min_shallow_depth; a smaller depth could
	// leave sleepers that no batch wakes.
	WARN_ON_ONCE(shallow_depth < sbq->min_shallow_depth);

	unsigned int depth = READ_ONCE(sbq->sb.depth);
	unsigned int hint = start_hint(sbq, depth);
	int nr = sbitmap_get_shallow(&sbq->sb, hint, shallow_depth);
	update_hint(sbq, nr, hint, depth);
	return nr;
}

extern "C" void sbitmap_queue_wake_up(struct sbitmap_queue *sbq)
{
	while (sbq_wake_up(sbq))
		;
}

extern "C" void sbitmap_queue_clear(struct sbitmap_queue *sbq, unsigned int nr, unsigned int cpu)
{
	// Ordered against a sleeper's set-state and bit test, so that either it
	// sees the free bit or this sees it waiting.
	full_barrier();
	clear_bit(SB_NR_TO_BIT(&sbq->sb, nr), &sbq->sb.map[SB_NR_TO_INDEX(&sbq->sb, nr)].word);
	full_barrier();
	sbitmap_queue_wake_up(sbq);
	// The freeing CPU reuses the bit while it is cache-warm.
	if (likely(!sbq->round_robin && nr < sbq->sb.depth))
		*per_cpu_ptr(sbq->alloc_hint, cpu) = nr;
}

extern "C" void sbitmap_queue_wake_all(struct sbitmap_queue *sbq)
{
	full_barrier();
	int wake_index = atomic_read(&sbq->wake_index);
	for (int i = 0; i < SBQ_WAIT_QUEUES; i++) {
		struct sbq_wait_state *ws = &sbq->ws[wake_index];
		if (waitqueue_active(&ws->wait))
			wake_up(&ws->wait);
		wake_index = sbq_index_inc(wake_index);
	}
}

extern "C" void sbitmap_queue_show(struct sbitmap_queue *sbq, struct seq_file *m)
{
	bool first = true;
	unsigned int cpu;

	sbitmap_show(&sbq->sb, m);

	seq_puts(m, "alloc_hint={");
	for_each_possible_cpu(cpu) {
		if (!first)
			seq_puts(m, ", ");
		first = false;
		seq_printf(m, "%u", *per_cpu_ptr(sbq->alloc_hint, cpu));
	}
	seq_puts(m, "}\n");

	seq_printf(m, "wake_batch=%u\n", sbq->wake_batch);
	seq_printf(m, "wake_index=%d\n", atomic_read(&sbq->wake_index));

	seq_puts(m, "ws={\n");
	for (int i = 0; i < SBQ_WAIT_QUEUES; i++) {
		struct sbq_wait_state *ws = &sbq->ws[i];
		seq_printf(m, "\t{.wait_cnt=%d, .wait=%s},\n", atomic_read(&ws->wait_cnt),
		           waitqueue_active(&ws->wait) ? "active" : "inactive");
	}
	seq_puts(m, "}\n");

	seq_printf(m, "round_robin=%d\n", sbq->round_robin);
	seq_printf(m, "min_shallow_depth=%u\n", sbq->min_shallow_depth);
}
