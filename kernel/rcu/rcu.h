// What the RCU files share among themselves: wrap-safe comparison of
// grace-period numbers, the sequence counters with their two state bits
// (expedited grace periods, barriers and SRCU), and the shape of the
// combining tree that the tree flavours and every SRCU domain build.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/bug.h>
#include <asm/sysreg.h>

// ---- Grace-period numbers: a is before b when the signed difference
// a - b is negative, whatever the wrap.

static inline bool rcu_num_before(u64 a, u64 b) { return (s64)(a - b) < 0; }
static inline bool rcu_num_after(u64 a, u64 b) { return (s64)(b - a) < 0; }
static inline bool rcu_num_at_or_after(u64 a, u64 b) { return !rcu_num_before(a, b); }

// ---- Sequence counters: the low two bits are the state (0 idle, 1 and 2
// in progress), the rest counts completed operations.

#define RCU_SEQ_STATE_MASK 3ULL

static inline u64 rcu_seq_state(u64 s) { return s & RCU_SEQ_STATE_MASK; }
static inline u64 rcu_seq_ctr(u64 s) { return s >> 2; }
// Which of four wait queues the waiters for s sleep on.
static inline unsigned int rcu_seq_index(u64 s) { return (unsigned int)((s >> 2) & 3); }

static inline void rcu_seq_set_state(u64 *sp, u64 state)
{
	WRITE_ONCE(*sp, (*sp & ~RCU_SEQ_STATE_MASK) | state);
}

static inline void rcu_seq_start(u64 *sp)
{
	WRITE_ONCE(*sp, *sp + 1);
	smp_mb();
	WARN_ON_ONCE(rcu_seq_state(*sp) != 1);
}

static inline void rcu_seq_end(u64 *sp)
{
	smp_mb();
	WARN_ON_ONCE(!rcu_seq_state(*sp));
	WRITE_ONCE(*sp, (*sp | RCU_SEQ_STATE_MASK) + 1);
}

// The smallest value that proves a whole operation started after this
// call has ended.
static inline u64 rcu_seq_snap(const u64 *sp)
{
	smp_mb();
	return (READ_ONCE(*sp) + 2 * RCU_SEQ_STATE_MASK + 1) & ~RCU_SEQ_STATE_MASK;
}

// The snapshot arithmetic alone, for a value already read.
static inline u64 rcu_seq_snap_of(u64 v) { return (v + 2 * RCU_SEQ_STATE_MASK + 1) & ~RCU_SEQ_STATE_MASK; }

static inline bool rcu_seq_done(const u64 *sp, u64 s) { return rcu_num_at_or_after(READ_ONCE(*sp), s); }

// ---- The combining tree's shape. At most three levels; a leaf covers up
// to rcu_fanout_leaf CPUs, an interior node up to 64 children.

#define RCU_MAX_LEVELS 3
#define RCU_FANOUT 64
#define RCU_FANOUT_LEAF_DEFAULT 16
// The build-time tree for the largest CPU count: 1 + 4 + 256 nodes.
#define RCU_MAX_NODES 261

struct rcu_geometry {
	int levels;                    // 1 to 3
	int nodes_per_level[RCU_MAX_LEVELS];
	int nodes;                     // their sum
	int spread[RCU_MAX_LEVELS];    // children (CPUs at the leaves) per node of each level
};

// What rcu_geometry_size decided.
enum rcu_geometry_result {
	RCU_GEOMETRY_BUILD_TIME = 0, // default fan-out on the largest machine: nothing to say
	RCU_GEOMETRY_ADJUSTED,       // sized for this machine
	RCU_GEOMETRY_REFUSED,        // fan-out out of range or too many CPUs: reset, build-time shape
};

struct debug_obj_descr;

__BEGIN_C
// The shape the tree flavours were built with (every SRCU domain copies
// it), and the leaf fan-out parameter it was sized for.
extern struct rcu_geometry rcu_geometry;
extern int rcu_fanout_leaf;
// The object debugger's record of callback heads ("rcu_head"): ready (0)
// or queued (1).
extern const struct debug_obj_descr rcuhead_debug_descr;
// Sizes the tree for nr_cpu_ids CPUs and the leaf fan-out *fanout_leaf
// (reset to 16 when refused), then the level spread (fanout_exact: the
// leaf fan-out at the leaves and 64 above, instead of an even spread).
enum rcu_geometry_result rcu_geometry_size(struct rcu_geometry *g, unsigned int nr_cpu_ids,
                                           int *fanout_leaf, bool fanout_exact);
// Node j of a level: its CPU range (hi clipped to nr_cpu_ids - 1), its
// parent's index within the level above and its own index in that parent.
void rcu_geometry_node(const struct rcu_geometry *g, unsigned int nr_cpu_ids, int level, int j,
                       int *cpu_lo, int *cpu_hi, int *parent_j, int *index_in_parent);
__END_C
