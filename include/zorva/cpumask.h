// CPU masks: bitmaps over the possible CPU numbers. Their valid length is
// the number of CPU identifiers, `nr_cpu_ids`; masks held by pointer
// (cpumask_var_t) are allocated with only (nr_cpu_ids + 63) / 64 words.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>
#include <zorva/gfp.h>
#include <zorva/bitmap.h>
#include <zorva/bug.h>

struct cpumask {
	unsigned long bits[BITS_TO_LONGS(CONFIG_NR_CPUS)];
};
typedef struct cpumask cpumask_t;
// Masks are too large for the stack at this CPU count: they are allocated.
typedef struct cpumask *cpumask_var_t;

#define cpumask_bits(maskp) ((maskp)->bits)
#define nr_cpumask_bits nr_cpu_ids

__BEGIN_C
extern unsigned int nr_cpu_ids;
// The CPUs that may ever exist and those running now (kept by the CPU
// bring-up and hot-plug code).
extern struct cpumask __cpu_possible_mask;
extern struct cpumask __cpu_online_mask;
// The CPUs that are physically there (possible ones may be added later).
extern struct cpumask __cpu_present_mask;
// The online CPUs the scheduler may place tasks on.
extern struct cpumask __cpu_active_mask;

// The mask with only `cpu` set.
const struct cpumask *cpumask_of(unsigned int cpu);

unsigned int cpumask_next(int n, const struct cpumask *srcp);
unsigned int cpumask_next_and(int n, const struct cpumask *src1p, const struct cpumask *src2p);
unsigned int cpumask_any_but(const struct cpumask *mask, unsigned int cpu);
int cpumask_next_wrap(int n, const struct cpumask *mask, int start, bool wrap);
unsigned int cpumask_local_spread(unsigned int i, int node);

bool alloc_cpumask_var_node(cpumask_var_t *mask, gfp_t flags, int node);
bool alloc_cpumask_var(cpumask_var_t *mask, gfp_t flags);
bool zalloc_cpumask_var_node(cpumask_var_t *mask, gfp_t flags, int node);
bool zalloc_cpumask_var(cpumask_var_t *mask, gfp_t flags);
void free_cpumask_var(cpumask_var_t mask);
// Start-up only, before the heap exists: masks from boot memory.
void boot_cpumask_alloc(cpumask_var_t *mask);
void boot_cpumask_free(cpumask_var_t mask);
__END_C

#define cpu_possible_mask ((const struct cpumask *)&__cpu_possible_mask)
#define cpu_online_mask ((const struct cpumask *)&__cpu_online_mask)
#define cpu_present_mask ((const struct cpumask *)&__cpu_present_mask)
#define cpu_active_mask ((const struct cpumask *)&__cpu_active_mask)

#ifdef TALVEK_HOST
// Host unit tests: each test thread stands for a CPU of its own, so per-CPU
// state (the lock queue nodes) is not shared between threads.
__BEGIN_C
unsigned int smp_processor_id(void);
__END_C
#else
#include <asm/smp.h>
// Only meaningful while the caller cannot move to another CPU (kernel code
// is not preempted).
static inline unsigned int smp_processor_id(void) { return raw_smp_processor_id(); }
#endif

// A CPU number handed to the mask searches must lie below nr_cpu_ids; a
// wrong one is reported once and used anyway.
static inline unsigned int cpumask_check(unsigned int cpu)
{
	WARN_ON_ONCE(cpu >= nr_cpumask_bits);
	return cpu;
}

static inline size_t cpumask_size(void) { return BITS_TO_LONGS(nr_cpumask_bits) * sizeof(long); }

static inline unsigned int cpumask_first(const struct cpumask *srcp)
{
	return (unsigned int)find_next_bit(cpumask_bits(srcp), nr_cpumask_bits, 0);
}

static inline void cpumask_set_cpu(unsigned int cpu, struct cpumask *dstp)
{
	set_bit(cpu, cpumask_bits(dstp));
}

static inline void cpumask_clear_cpu(unsigned int cpu, struct cpumask *dstp)
{
	clear_bit(cpu, cpumask_bits(dstp));
}

static inline bool cpumask_test_cpu(unsigned int cpu, const struct cpumask *srcp)
{
	return test_bit(cpu, cpumask_bits(srcp));
}

static inline bool cpumask_test_and_set_cpu(unsigned int cpu, struct cpumask *dstp)
{
	return test_and_set_bit(cpu, cpumask_bits(dstp));
}

static inline bool cpumask_test_and_clear_cpu(unsigned int cpu, struct cpumask *dstp)
{
	return test_and_clear_bit(cpu, cpumask_bits(dstp));
}

static inline void cpumask_clear(struct cpumask *dstp) { bitmap_zero(cpumask_bits(dstp), nr_cpumask_bits); }
static inline void cpumask_setall(struct cpumask *dstp) { bitmap_fill(cpumask_bits(dstp), nr_cpumask_bits); }

static inline void cpumask_copy(struct cpumask *dstp, const struct cpumask *srcp)
{
	bitmap_copy(cpumask_bits(dstp), cpumask_bits(srcp), nr_cpumask_bits);
}

static inline bool cpumask_and(struct cpumask *dstp, const struct cpumask *a, const struct cpumask *b)
{
	return bitmap_and(cpumask_bits(dstp), cpumask_bits(a), cpumask_bits(b), nr_cpumask_bits);
}

static inline void cpumask_or(struct cpumask *dstp, const struct cpumask *a, const struct cpumask *b)
{
	bitmap_or(cpumask_bits(dstp), cpumask_bits(a), cpumask_bits(b), nr_cpumask_bits);
}

static inline bool cpumask_andnot(struct cpumask *dstp, const struct cpumask *a,
                                  const struct cpumask *b)
{
	return bitmap_andnot(cpumask_bits(dstp), cpumask_bits(a), cpumask_bits(b), nr_cpumask_bits);
}

static inline bool cpumask_equal(const struct cpumask *a, const struct cpumask *b)
{
	return bitmap_equal(cpumask_bits(a), cpumask_bits(b), nr_cpumask_bits);
}

static inline bool cpumask_intersects(const struct cpumask *a, const struct cpumask *b)
{
	return bitmap_intersects(cpumask_bits(a), cpumask_bits(b), nr_cpumask_bits);
}

static inline bool cpumask_subset(const struct cpumask *a, const struct cpumask *b)
{
	return bitmap_subset(cpumask_bits(a), cpumask_bits(b), nr_cpumask_bits);
}

static inline bool cpumask_empty(const struct cpumask *srcp)
{
	return bitmap_empty(cpumask_bits(srcp), nr_cpumask_bits);
}

static inline unsigned int cpumask_weight(const struct cpumask *srcp)
{
	return bitmap_weight(cpumask_bits(srcp), nr_cpumask_bits);
}

static inline unsigned int num_online_cpus(void) { return cpumask_weight(cpu_online_mask); }
static inline unsigned int num_possible_cpus(void) { return cpumask_weight(cpu_possible_mask); }
static inline unsigned int num_present_cpus(void) { return cpumask_weight(cpu_present_mask); }

#define for_each_cpu(cpu, mask)                                                    \
	for ((cpu) = -1; (cpu) = cpumask_next((cpu), (mask)), (unsigned int)(cpu) < nr_cpu_ids;)

#define for_each_cpu_and(cpu, mask1, mask2)                                        \
	for ((cpu) = -1; (cpu) = cpumask_next_and((cpu), (mask1), (mask2)),  \
	     (unsigned int)(cpu) < nr_cpu_ids;)

// Every CPU of the mask from `start` up, then from 0 up to `start`, once.
#define for_each_cpu_wrap(cpu, mask, start)                                        \
	for ((cpu) = cpumask_next_wrap((start) - 1, (mask), (start), false);           \
	     (unsigned int)(cpu) < nr_cpumask_bits;                                             \
	     (cpu) = cpumask_next_wrap((cpu), (mask), (start), true))

#define for_each_possible_cpu(cpu) for_each_cpu((cpu), cpu_possible_mask)
#define cpu_possible(cpu) cpumask_test_cpu((cpu), cpu_possible_mask)
// The arguments of "%*pb" and "%*pbl" for a mask.
#define cpumask_pr_args(maskp) nr_cpu_ids, cpumask_bits(maskp)
#define for_each_online_cpu(cpu) for_each_cpu((cpu), cpu_online_mask)
#define for_each_present_cpu(cpu) for_each_cpu((cpu), cpu_present_mask)
