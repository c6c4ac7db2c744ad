// Scalable bitmaps: a bitmap of a given depth spread over words that each
// sit on a cache line of their own, so that CPUs allocating and freeing
// bits touch different lines. The queue form adds per-CPU allocation hints
// and eight wait queues woken in batches as bits are freed (the block
// layer's request tags: a tag is a bit; a submitter that finds none sleeps).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/cache.h>
#include <zorva/gfp.h>
#include <zorva/percpu.h>
#include <zorva/slab.h>
#include <zorva/wait.h>

struct seq_file;

// One word of the map, with the number of its bits in use.
struct sbitmap_word {
	unsigned long word;
	unsigned long depth;
} ____cacheline_aligned_in_smp;

struct sbitmap {
	unsigned int depth;     // usable bits
	unsigned int shift;     // log2 of the bits per word
	unsigned int map_nr;    // words
	struct sbitmap_word *map;
};

#define SBQ_WAIT_QUEUES 8
#define SBQ_WAKE_BATCH 8

// A wait queue and the frees left before it is woken.
struct sbq_wait_state {
	atomic_t wait_cnt;
	struct waitqueue_head wait;
} ____cacheline_aligned_in_smp;

struct sbitmap_queue {
	struct sbitmap sb;
	unsigned int __percpu *alloc_hint; // where each CPU starts searching
	unsigned int wake_batch;
	atomic_t wake_index; // the wait queue to try first
	struct sbq_wait_state *ws;
	bool round_robin;
	unsigned int min_shallow_depth; // the smallest shallow depth in use
};

// Bit n lives in word n >> shift at bit n & (2^shift - 1).
#define SB_NR_TO_INDEX(sb, bitnr) ((bitnr) >> (sb)->shift)
#define SB_NR_TO_BIT(sb, bitnr) ((bitnr) & ((1U << (sb)->shift) - 1U))

__BEGIN_C
// A negative shift chooses one: 64 bits per word, fewer for small maps so
// that they spread over at least four words. 0, -EINVAL or -ENOMEM.
int sbitmap_init_node(struct sbitmap *sb, unsigned int depth, int shift, gfp_t flags, int node);
// The new depth must not need more words than the map was made with.
void sbitmap_resize(struct sbitmap *sb, unsigned int depth);
bool sbitmap_any_bit_set(const struct sbitmap *sb);
bool sbitmap_any_bit_clear(const struct sbitmap *sb);
unsigned int sbitmap_weight(const struct sbitmap *sb);
// A free bit, taken, searching from alloc_hint; -1 when there is none.
int sbitmap_get(struct sbitmap *sb, unsigned int alloc_hint, bool round_robin);
// The same using only the first shallow_depth bits of each word.
int sbitmap_get_shallow(struct sbitmap *sb, unsigned int alloc_hint, unsigned long shallow_depth);
void sbitmap_show(struct sbitmap *sb, struct seq_file *m);
void sbitmap_bitmap_show(struct sbitmap *sb, struct seq_file *m);

int sbitmap_queue_init_node(struct sbitmap_queue *sbq, unsigned int depth, int shift,
                            bool round_robin, gfp_t flags, int node);
void sbitmap_queue_resize(struct sbitmap_queue *sbq, unsigned int depth);
void sbitmap_queue_min_shallow_depth(struct sbitmap_queue *sbq, unsigned int min_shallow_depth);
int __sbitmap_queue_get(struct sbitmap_queue *sbq);
int __sbitmap_queue_get_shallow(struct sbitmap_queue *sbq, unsigned int shallow_depth);
// Frees bit nr, wakes sleepers in batches and makes nr the next hint of cpu.
void sbitmap_queue_clear(struct sbitmap_queue *sbq, unsigned int nr, unsigned int cpu);
void sbitmap_queue_wake_up(struct sbitmap_queue *sbq);
void sbitmap_queue_wake_all(struct sbitmap_queue *sbq);
void sbitmap_queue_show(struct sbitmap_queue *sbq, struct seq_file *m);
__END_C

static inline void sbitmap_free(struct sbitmap *sb)
{
	kfree(sb->map);
	sb->map = nullptr;
}

static inline void sbitmap_queue_free(struct sbitmap_queue *sbq)
{
	kfree(sbq->ws);
	free_percpu(sbq->alloc_hint);
	sbitmap_free(&sbq->sb);
}
