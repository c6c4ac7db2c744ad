// Sleepable RCU: read-side sections that may sleep, each domain
// (srcu_struct) with grace periods of its own. A reader counts itself in on
// one of two per-CPU counter pairs; a grace period flips the pair new
// readers use and waits until the old pair balances on every CPU, twice.
// Callbacks run from work items; a combining tree shaped like RCU's funnels
// the requests.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/spinlock_types.h>
#include <zorva/mutex.h>
#include <zorva/completion.h>
#include <zorva/workqueue.h>
#include <zorva/lockdep.h>
#include <zorva/percpu.h>
#include <zorva/rcu_segcblist.h>

// The largest combining tree (as RCU's: 1 + 4 + 256 nodes over 3 levels).
#define SRCU_MAX_NODES 261
#define SRCU_MAX_LEVELS 3

struct srcu_tree_node {
	raw_spinlock_t lock;
	// For four consecutive grace periods (by counter value & 3): the
	// sequence value callbacks below wait for; state bits 1: scheduled.
	u64 have_cbs[4];
	// At a leaf: the CPUs with callbacks for that grace period.
	u64 cpu_have_cbs[4];
	u64 gp_seq_needed_exp;
	struct srcu_tree_node *parent;
	s32 cpu_lo;
	s32 cpu_hi;
};

struct srcu_struct;

struct srcu_cpu_data {
	unsigned long lock_count[2];
	unsigned long unlock_count[2];
	raw_spinlock_t lock;
	struct rcu_segcblist cblist;
	u64 gp_seq_needed;
	u64 gp_seq_needed_exp;
	bool invoking;
	struct delayed_work work;
	struct rcu_head barrier_head;
	struct srcu_tree_node *leaf;
	u64 leaf_bit;
	int cpu;
	struct srcu_struct *sp;
} __aligned(128);

struct srcu_struct {
	struct srcu_tree_node node[SRCU_MAX_NODES];
	struct srcu_tree_node *level[SRCU_MAX_LEVELS];
	struct mutex srcu_cb_mutex;
	spinlock_t lock;
	struct mutex srcu_gp_mutex;
	u32 srcu_idx;
	u64 gp_seq;
	// State bits set here: the domain was defined statically and is not
	// set up yet.
	u64 gp_seq_needed;
	u64 gp_seq_needed_exp;
	u64 last_gp_end;
	struct srcu_cpu_data __percpu *sda;
	u64 srcu_barrier_seq;
	struct mutex srcu_barrier_mutex;
	struct completion srcu_barrier_completion;
	s32 srcu_barrier_cpu_cnt;
	struct delayed_work work;
	struct lockdep_map dep_map;
};

// A domain defined at build time; set up on its first update-side use.
#define DEFINE_STATIC_SRCU(name)                                                \
	static DEFINE_PER_CPU(struct srcu_cpu_data, name##_srcu_data);              \
	static struct lockdep_class_key name##_srcu_key;                            \
	static struct srcu_struct name = {.gp_seq_needed = 1,                       \
	                                  .sda = &name##_srcu_data,                 \
	                                  .dep_map = STATIC_LOCKDEP_MAP_INIT(#name, &name##_srcu_key)}

__BEGIN_C
// 0, or -ENOMEM when the per-CPU data could not be allocated.
int __init_srcu_struct(struct srcu_struct *sp, const char *name, struct lockdep_class_key *key);
int __srcu_read_lock(struct srcu_struct *sp);
void __srcu_read_unlock(struct srcu_struct *sp, int idx);
// Runs func(head) after a grace period of the domain.
void call_srcu(struct srcu_struct *sp, struct rcu_head *head, rcu_callback_t func);
// Returns once every read section of the domain that began before the call
// has ended (may sleep).
void synchronize_srcu(struct srcu_struct *sp);
void synchronize_srcu_expedited(struct srcu_struct *sp);
// Waits for every callback queued on the domain before the call.
void srcu_barrier(struct srcu_struct *sp);
// Frees an idle domain's per-CPU data (a busy domain is left as it is).
void cleanup_srcu_struct(struct srcu_struct *sp);
unsigned long srcu_batches_completed(struct srcu_struct *sp);
void srcu_torture_stats_print(struct srcu_struct *sp, char *tt, char *tf);
void srcutorture_get_gp_data(int test_type, struct srcu_struct *sp, int *flags, unsigned long *gp_seq,
                             unsigned long *completed);
// The RCU hot-plug states: whether callback work may go to this CPU.
void srcu_cpu_online(unsigned int cpu);
void srcu_cpu_offline(unsigned int cpu);
__END_C

#define init_srcu_struct(sp)                                                    \
	({                                                                          \
		static struct lockdep_class_key __srcu_key;                             \
		__init_srcu_struct((sp), #sp, &__srcu_key);                             \
	})

// Enters a read section of the domain; the index goes to srcu_read_unlock.
static inline int srcu_read_lock(struct srcu_struct *sp)
{
	int idx = __srcu_read_lock(sp);
	lock_acquire(&sp->dep_map, 0, 0, LOCKDEP_READ_RECURSIVE, 1, nullptr, _THIS_IP_);
	return idx;
}

static inline void srcu_read_unlock(struct srcu_struct *sp, int idx)
{
	lock_release(&sp->dep_map, 1, _THIS_IP_);
	__srcu_read_unlock(sp, idx);
}
