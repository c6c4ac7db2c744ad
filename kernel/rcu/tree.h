// The records of the tree RCU flavours, shared by the files of kernel/rcu:
// the combining tree of rcu_node records, each flavour's state with its
// grace-period thread, the per-CPU data of each flavour, and the per-CPU
// idle (extended quiescent state) record both flavours share. Also the
// functions the tree files call in one another.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/spinlock.h>
#include <zorva/swait.h>
#include <zorva/mutex.h>
#include <zorva/completion.h>
#include <zorva/timer.h>
#include <zorva/percpu.h>
#include <zorva/rcupdate.h>
#include <zorva/rcu_segcblist.h>
#include <zorva/sched.h>
#include <zorva/errno.h>
#include "rcu.h"

struct task_struct;
struct softirq_action;

// ---- Grace-period thread states and request flags.

enum rcu_gp_state {
	RCU_GP_IDLE = 0,
	RCU_GP_WAIT_GPS = 1,   // waiting for a start request
	RCU_GP_DONE_GPS = 2,   // start requested
	RCU_GP_WAIT_FQS = 3,   // waiting for the next forcing pass
	RCU_GP_DOING_FQS = 4,  // forcing quiescent states
	RCU_GP_CLEANUP = 5,    // ending a grace period
	RCU_GP_CLEANED = 6,    // grace period ended
};

#define RCU_GP_FLAG_INIT 0x1 // start a grace period
#define RCU_GP_FLAG_FQS 0x2  // force quiescent states now

// ---- The combining tree. Each node's lock guards its masks, numbers and
// request counters; locks are taken one node at a time, child before
// parent.
struct rcu_node {
	raw_spinlock_t lock;
	u64 gp_num;               // as last propagated to this node
	u64 gp_done;
	u64 qsmask;               // children (CPUs at a leaf) still owing a report
	u64 initmask;             // copied into qsmask at grace-period start
	u64 onlinemask;           // a leaf's online CPUs (CPU hot-plug)
	u64 exp_mask;             // the same three for expedited grace periods
	u64 exp_initmask;
	u64 exp_onlinemask;
	u64 bit_in_parent;
	s32 cpu_lo;
	s32 cpu_hi;
	u8 index_in_parent;
	u8 level;
	bool wait_blocked;        // preemptible readers only: never set here
	struct rcu_node *parent;
	// Offload threads waiting for the end of a grace period, by parity.
	struct swait_queue_head nocb_gp_wq[2];
	// Future grace periods requested through this node, by parity.
	s32 future_gp_requests[2];
	raw_spinlock_t fqslock;   // the forcing funnel, only ever try-locked
	spinlock_t exp_lock;
	u64 exp_seq_requested;
	struct swait_queue_head exp_wq[4];
};

// ---- The idle (extended quiescent state) record of a CPU.

// Process-level nesting counts in units of 2^56; the boot and online value
// is one process level plus a 2^54 marker.
#define RCU_NESTING_PROCESS (1LL << 56)
#define RCU_NESTING_MASK (0x7fLL << 56)
#define RCU_NESTING_BOOT ((1LL << 56) + (1LL << 54))

// dynticks: bit 0 is a one-shot special request, the counter steps by 2 at
// every idle entry and exit, and bit 1 set means RCU watches the CPU.
#define RCU_EQS_SPECIAL 0x1
#define RCU_EQS_STEP 0x2
#define RCU_EQS_WATCHING 0x2

struct rcu_cpu_eqs {
	s64 nesting;
	s32 nmi_nesting;
	s32 dynticks;             // atomic
	bool need_heavy_qs;
	u64 qs_ctr;
	bool urgent_qs;
};

// ---- Per-CPU data of one flavour.

// The statistics of rcu_cpu_has_work, in this order.
enum rcu_pending_stat {
	RCU_PENDING_CHECKS,
	RCU_PENDING_CORE_NEEDS_QS,
	RCU_PENDING_REPORT_QS,
	RCU_PENDING_CB_READY,
	RCU_PENDING_CPU_NEEDS_GP,
	RCU_PENDING_GP_COMPLETED,
	RCU_PENDING_GP_STARTED,
	RCU_PENDING_NOCB_DEFER_WAKEUP,
	RCU_PENDING_NEED_NOTHING,
	RCU_PENDING_NSTATS,
};

// A deferred wake-up of an offload leader.
enum rcu_nocb_wake {
	RCU_NOCB_WAKE_NOT = 0,
	RCU_NOCB_WAKE = 1,
	RCU_NOCB_WAKE_FORCE = 2,
};

struct rcu_flavor_state;

struct rcu_cpu_data {
	u64 gp_done;              // as this CPU last saw them
	u64 gp_num;
	u64 qs_ctr_snap;
	// The two quiescent-state flags, tested together as one 16-bit value.
	union {
		struct {
			bool needs_qs;     // no quiescent state yet in this grace period
			bool exp_needs_qs; // the expedited one waits for this CPU
		} b;
		u16 s;
	} qs;
	bool core_needs_qs;       // the grace period waits for this CPU
	bool been_online;
	bool gp_wrap;             // fell more than 2^62 grace periods behind
	struct rcu_node *leaf;
	u64 leaf_bit;
	u64 ticks_this_gp;

	struct rcu_segcblist cblist;
	s64 qlen_last_fqs_check;
	u64 n_cbs_invoked;
	u64 n_nocbs_invoked;
	u64 n_force_qs_snap;
	s64 blimit;
	u64 n_pending[RCU_PENDING_NSTATS];
	struct rcu_head barrier_head;

	struct rcu_cpu_eqs *eqs;
	s32 dynticks_snap;
	u64 dynticks_fqs;
	u64 offline_fqs;

	s32 exp_dynticks_snap;
	u64 exp_workdone[4];      // atomic: done at the final wait, per level, after a node wait, after the mutex

	// Callback offloading.
	struct rcu_head *nocb_head;
	struct rcu_head **nocb_tail;
	s64 nocb_q_count;         // atomic
	s64 nocb_q_count_lazy;    // atomic
	struct rcu_head *nocb_follower_head;
	struct rcu_head **nocb_follower_tail;
	struct swait_queue_head nocb_wq;
	struct task_struct *nocb_kthread;
	raw_spinlock_t nocb_lock;
	s32 nocb_defer_wakeup;
	struct wheel_timer nocb_timer;
	struct rcu_head *nocb_gp_head;
	struct rcu_head **nocb_gp_tail;
	bool nocb_leader_sleep;
	struct rcu_cpu_data *nocb_next_follower;
	struct rcu_cpu_data *nocb_leader;

	u32 softirq_snap;
	s32 cpu;
	struct rcu_flavor_state *rsp;
};

// ---- A flavour.

struct rcu_flavor_state {
	struct rcu_node *node;    // RCU_MAX_NODES records, breadth first
	struct rcu_node *level[RCU_MAX_LEVELS];
	struct rcu_cpu_data __percpu *rda;
	void (*call)(struct rcu_head *head, rcu_callback_t func);
	u64 gp_num;               // latest grace period started
	u64 gp_done;              // latest grace period ended
	struct task_struct *gp_kthread;
	struct swait_queue_head gp_wq;
	u16 gp_flags;
	u16 gp_state;

	struct mutex barrier_mutex;
	s32 barrier_cpu_count;    // atomic
	struct completion barrier_completion;
	u64 barrier_sequence;

	struct mutex exp_mutex;
	struct mutex exp_wake_mutex;
	u64 expedited_sequence;
	struct swait_queue_head expedited_wq;
	s32 ncpus;                // CPUs ever online (expedited masks)
	s32 ncpus_snap;

	unsigned long jiffies_force_qs;
	unsigned long jiffies_kick_kthreads;
	u64 n_force_qs;
	unsigned long n_force_qs_lh;
	unsigned long gp_start;
	unsigned long gp_activity;
	unsigned long jiffies_stall;
	unsigned long jiffies_resched;
	u64 n_force_qs_gpstart;
	unsigned long gp_max;
	const char *name;
	char letter;
	struct list_head flavors;
};

// ---- Globals of the tree.

__BEGIN_C
extern struct rcu_flavor_state rcu_sched_state;
extern struct rcu_flavor_state rcu_bh_state;
extern struct list_head rcu_flavors;
#define rcu_num_lvls (rcu_geometry.levels)
#define rcu_num_nodes (rcu_geometry.nodes)
DECLARE_PER_CPU(struct rcu_cpu_eqs, rcu_eqs);
DECLARE_PER_CPU(struct rcu_cpu_data, rcu_sched_data);
DECLARE_PER_CPU(struct rcu_cpu_data, rcu_bh_data);

// Tuning (module parameters of the groups rcutree and rcupdate).
extern bool rcu_fanout_exact;
extern long blimit;
extern long qhimark;
extern long qlowmark;
extern unsigned long jiffies_till_first_fqs;
extern unsigned long jiffies_till_next_fqs;
extern unsigned long jiffies_till_sched_qs;
extern int kthread_prio;
extern int gp_preinit_delay;
extern int gp_init_delay;
extern int gp_cleanup_delay;
extern bool dump_tree;
extern bool rcu_kick_kthreads;
extern int sysctl_panic_on_rcu_stall;
extern int rcu_expedited;
extern int rcu_normal;
extern int rcu_normal_after_boot;
extern bool rcu_nocb_poll;
extern int rcu_nocb_leader_stride;
// Set once the grace-period threads exist: the scheduler runs everything.
extern bool rcu_scheduler_fully_active;
__END_C

#define for_each_rcu_flavor(rsp) list_for_each_entry(rsp, &rcu_flavors, flavors)

static inline struct rcu_node *rcu_get_root(struct rcu_flavor_state *rsp) { return &rsp->node[0]; }
static inline bool rcu_is_leaf_node(const struct rcu_node *rnp) { return rnp->level == rcu_num_lvls - 1; }
static inline struct rcu_node *rcu_first_leaf(struct rcu_flavor_state *rsp) { return rsp->level[rcu_num_lvls - 1]; }

#define rcu_for_each_node_breadth_first(rsp, rnp)                                  \
	for ((rnp) = &(rsp)->node[0]; (rnp) < &(rsp)->node[rcu_num_nodes]; (rnp)++)
#define rcu_for_each_leaf_node(rsp, rnp)                                           \
	for ((rnp) = rcu_first_leaf(rsp); (rnp) < &(rsp)->node[rcu_num_nodes]; (rnp)++)
// Every possible CPU number a leaf covers.
#define for_each_leaf_node_possible_cpu(rnp, cpu)                                  \
	for ((cpu) = (int)cpumask_next((rnp)->cpu_lo - 1, cpu_possible_mask);       \
	     (cpu) <= (rnp)->cpu_hi; (cpu) = (int)cpumask_next((cpu), cpu_possible_mask))
static inline u64 leaf_node_cpu_bit(const struct rcu_node *rnp, int cpu) { return 1ULL << (cpu - rnp->cpu_lo); }

static inline bool rcu_gp_in_progress(const struct rcu_flavor_state *rsp)
{
	return READ_ONCE(rsp->gp_done) != READ_ONCE(rsp->gp_num);
}

// A voluntary reschedule point that counts as a quiescent state when it
// did not reschedule.
static inline void rcu_cond_resched_qs(void)
{
	if (!cond_resched())
		rcu_all_qs();
}

// Sleeps on q in `state` until cond() holds, for at most `timeout` jiffies
// (MAX_SCHEDULE_TIMEOUT: no limit). The jiffies left (at least 1) once cond()
// held, 0 on time-out, -ERESTARTSYS when a signal ended an interruptible
// sleep.
template <class Cond>
long rcu_swait_event(struct swait_queue_head *q, int state, long timeout, Cond cond)
{
	if (cond())
		return timeout > 0 ? timeout : 1;
	struct swait_entry wait;
	init_swait_entry(&wait);
	long ret = timeout;
	for (;;) {
		long interrupted = prepare_to_swait_event(q, &wait, state);
		if (cond()) {
			if (ret <= 0)
				ret = 1;
			break;
		}
		if (interrupted) {
			ret = interrupted;
			break;
		}
		ret = schedule_timeout(ret);
		if (!ret) {
			if (cond())
				ret = 1;
			break;
		}
	}
	finish_swait(q, &wait);
	return ret;
}

// ---- Between the tree files.

__BEGIN_C
// tree.cpp: the grace-period machinery.
bool rcu_gp_request(struct rcu_flavor_state *rsp, struct rcu_node *root, struct rcu_cpu_data *rdp);
bool rcu_gp_future_request(struct rcu_node *rnp, struct rcu_cpu_data *rdp, u64 *c_out);
u64 rcu_cbs_target_gp(struct rcu_flavor_state *rsp, struct rcu_node *rnp);
void rcu_gp_thread_wake(struct rcu_flavor_state *rsp);
void rcu_report_qs_node(u64 mask, struct rcu_flavor_state *rsp, struct rcu_node *rnp, u64 gp,
                        unsigned long flags);
bool rcu_cpu_note_gp_locked(struct rcu_flavor_state *rsp, struct rcu_node *rnp, struct rcu_cpu_data *rdp);
void rcu_cpu_note_gp(struct rcu_flavor_state *rsp, struct rcu_cpu_data *rdp);
bool cpu_needs_another_gp(struct rcu_flavor_state *rsp, struct rcu_cpu_data *rdp);
void rcu_force_qs_funnel(struct rcu_flavor_state *rsp);
void rcu_init_one(struct rcu_flavor_state *rsp);
int rcu_spawn_gp_kthread(void);

// tree_callbacks.cpp: queueing, the softirq and batches, waits, barriers.
bool rcu_cbs_accelerate(struct rcu_flavor_state *rsp, struct rcu_node *rnp, struct rcu_cpu_data *rdp);
bool rcu_cbs_advance(struct rcu_flavor_state *rsp, struct rcu_node *rnp, struct rcu_cpu_data *rdp);
void __call_rcu(struct rcu_head *head, rcu_callback_t func, struct rcu_flavor_state *rsp, int cpu,
                bool lazy);
bool rcu_cpu_has_work(struct rcu_flavor_state *rsp, struct rcu_cpu_data *rdp);
void rcu_raise_softirq(void);
void rcu_softirq_handler(struct softirq_action *unused);
void rcu_flavor_barrier(struct rcu_flavor_state *rsp);
void rcu_flavor_synchronize(struct rcu_flavor_state *rsp);
void rcu_leaked_callback(struct rcu_head *head);
// The callbacks of all CPUs of a flavour (stall reports).
unsigned long rcu_flavor_callback_count(struct rcu_flavor_state *rsp);

// tree_qs.cpp: quiescent states, idle tracking, CPU hot-plug.
void rcu_momentary_idle(void);
s32 rcu_eqs_counter_snapshot(struct rcu_cpu_eqs *eqs);
bool rcu_eqs_snapshot_idle(s32 snap);
bool rcu_eqs_in_eqs_since(struct rcu_cpu_eqs *eqs, s32 snap);
bool rcu_eqs_this_cpu_idle(void);
bool rcu_eqs_request_special(int cpu);
bool rcu_tick_from_idle(void);
void rcu_cpu_prepare_flavor(int cpu, struct rcu_flavor_state *rsp);

// tree_exp.cpp: expedited grace periods.
void rcu_exp_report_cpus(struct rcu_flavor_state *rsp, struct rcu_node *rnp, u64 mask, bool wake);
void rcu_exp_report_cpu(struct rcu_flavor_state *rsp, struct rcu_cpu_data *rdp, bool wake);
void rcu_exp_ipi_handler(void *data);
void rcu_exp_sched_wait(void);

// tree_plugin.cpp: callback-offload threads.
bool rcu_is_nocb_cpu(int cpu);
void rcu_nocb_init_cpu(struct rcu_cpu_data *rdp);
void rcu_nocb_queue(struct rcu_cpu_data *rdp, struct rcu_head *first, struct rcu_head **last_next,
                    long count, long lazy, unsigned long flags);
bool rcu_nocb_list_take_over(struct rcu_cpu_data *rdp);
void rcu_nocb_spawn(int cpu);
bool rcu_nocb_need_deferred_wakeup(struct rcu_cpu_data *rdp);
void rcu_nocb_deferred_wakeup(struct rcu_cpu_data *rdp);
bool rcu_nocb_has_callbacks(struct rcu_flavor_state *rsp, int cpu);
bool rcu_nocb_adopt_orphans(struct rcu_flavor_state *rsp, struct rcu_cpu_data *dead,
                            struct rcu_cpu_data *here, unsigned long flags);
void rcu_nocb_wake_gp_waiters(struct rcu_node *rnp, u64 gp);

// tree_stall.cpp: stall warnings.
unsigned long rcu_stall_timeout_jiffies(void);
void rcu_stall_check(struct rcu_flavor_state *rsp, struct rcu_cpu_data *rdp);
// Dumps this CPU's stack when another CPU's stall report asked for it.
void rcu_stall_tick_dump(void);
void rcu_stall_report_expedited(struct rcu_flavor_state *rsp, unsigned long waited);
const char *rcu_gp_state_name(int state);
unsigned int rcu_softirq_count(int cpu);

// update.cpp: the switches between expedited and normal grace periods.
void rcu_self_test_sync(void);
void rcu_boot_announce_update(void);
void rcu_self_test_early(void);
void rcu_pm_notifier_register(void);
__END_C
