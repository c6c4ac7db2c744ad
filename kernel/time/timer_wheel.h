// The timer wheel's per-CPU base: eight levels of 64 buckets, each level
// eight times coarser than the one below, with a bitmap of the non-empty
// buckets. Each CPU has a standard base and one for deferrable timers.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/spinlock.h>
#include <zorva/timer.h>

#define WHEEL_LVL_CLK_SHIFT 3
#define WHEEL_LVL_BITS 6
#define WHEEL_LVL_SIZE (1UL << WHEEL_LVL_BITS)
#define WHEEL_LVL_MASK (WHEEL_LVL_SIZE - 1)
#define WHEEL_LVL_DEPTH 8
#define WHEEL_SIZE (WHEEL_LVL_SIZE * WHEEL_LVL_DEPTH)
#define WHEEL_LVL_SHIFT(n) ((n) * WHEEL_LVL_CLK_SHIFT)
#define WHEEL_LVL_GRAN(n) (1UL << WHEEL_LVL_SHIFT(n))
// The first delta (in jiffies from the clock) that level n handles.
#define WHEEL_LVL_START(n) ((WHEEL_LVL_SIZE - 1) << (((n) - 1) * WHEEL_LVL_CLK_SHIFT))
// The wheel's reach, and where timers beyond it are queued instead.
#define WHEEL_TIMEOUT_CUTOFF WHEEL_LVL_START(WHEEL_LVL_DEPTH)
#define WHEEL_TIMEOUT_MAX (WHEEL_TIMEOUT_CUTOFF - WHEEL_LVL_GRAN(WHEEL_LVL_DEPTH - 1))
// "Nothing pending" in the next-expiry search: clock + this.
#define WHEEL_NEXT_MAX_DELTA ((1UL << 30) - 1)

enum {
	WHEEL_BASE_STD = 0,
	WHEEL_BASE_DEF = 1,
	WHEEL_NR_BASES = 2,
};

struct wheel_base {
	raw_spinlock_t lock;
	struct wheel_timer *running;
	unsigned long clk;          // the next jiffy this base processes
	unsigned long next_expiry;  // as last computed for tickless idle
	unsigned int cpu;
	bool migration_enabled;
	bool nohz_active;
	bool is_idle;
	bool must_forward_clk;
	unsigned long pending_map[WHEEL_SIZE / 64];
	struct hash_chain_head vectors[WHEEL_SIZE];
} __attribute__((aligned(64)));

__BEGIN_C
struct wheel_base *wheel_base_of(unsigned int cpu, int index);
// The bucket a timer expiring at `expires` goes to when the clock is clk.
unsigned int wheel_bucket_index(unsigned long expires, unsigned long clk);
// The earliest expiry of the pending buckets, or clk + WHEEL_NEXT_MAX_DELTA.
unsigned long wheel_next_pending(struct wheel_base *base);
// Runs the due buckets of one base (the softirq's work for it).
void wheel_run_base(struct wheel_base *base);
// The timer softirq action.
struct softirq_action;
void wheel_softirq(struct softirq_action *h);
__END_C
