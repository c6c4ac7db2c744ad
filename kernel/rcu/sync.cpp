// The reader/writer switch (rcu_sync) of structures whose readers have a
// fast path, such as the per-CPU read-write semaphores: the first writer
// waits one grace period so that every reader sees the slow path; readers
// return to the fast path a grace period after the last writer left,
// through a callback that a writer re-entering in time makes a no-op.
#include <zorva/rcu_sync.h>
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/sched.h>
#include <zorva/lockdep.h>

namespace {

enum { GP_IDLE = 0, GP_PENDING = 1, GP_PASSED = 2 };
enum { CB_IDLE = 0, CB_PENDING = 1, CB_REPLAY = 2 };

// What each flavour of switch waits with, queues and checks.
struct rcu_sync_ops {
	void (*sync)(void);
	void (*call)(struct rcu_head *head, rcu_callback_t func);
	void (*wait)(void);
	int (*held)(void);
};

// This kernel's ordinary RCU is the sched flavour.
void synchronize_rcu_via_sched(void) { synchronize_sched(); }

constexpr rcu_sync_ops gp_ops[] = {
	[RCU_SYNC] = {synchronize_rcu_via_sched, call_rcu_sched, rcu_barrier, rcu_read_lock_held},
	[RCU_SCHED_SYNC] = {synchronize_sched, call_rcu_sched, rcu_barrier_sched, rcu_read_lock_sched_held},
	[RCU_BH_SYNC] = {synchronize_rcu_bh, call_rcu_bh, rcu_barrier_bh, rcu_read_lock_bh_held},
};

inline spinlock_t *rss_lock(struct rcu_sync *rs) { return &rs->gp_wait.lock; }

void rcu_sync_func(struct rcu_head *rhp)
{
	struct rcu_sync *rs = container_of(rhp, struct rcu_sync, cb_head);
	unsigned long flags;

	BUG_ON(rs->gp_state != GP_PASSED);
	BUG_ON(rs->cb_state == CB_IDLE);
	spin_lock_irqsave(rss_lock(rs), flags);
	if (rs->gp_count) {
		// A writer came back: the readers stay on the slow path.
		rs->cb_state = CB_IDLE;
	} else if (rs->cb_state == CB_REPLAY) {
		// Another writer left meanwhile: its readers need a grace period
		// of their own.
		rs->cb_state = CB_PENDING;
		gp_ops[rs->gp_type].call(&rs->cb_head, rcu_sync_func);
	} else {
		rs->cb_state = CB_IDLE;
		rs->gp_state = GP_IDLE;
	}
	spin_unlock_irqrestore(rss_lock(rs), flags);
}

} // namespace

extern "C" {

void rcu_sync_setup(struct rcu_sync *rs, enum rcu_sync_type type)
{
	rs->gp_state = GP_IDLE;
	rs->gp_count = 0;
	rs->cb_state = CB_IDLE;
	rs->cb_head.next = nullptr;
	rs->cb_head.func = nullptr;
	init_waitqueue_head(&rs->gp_wait);
	rs->gp_type = type;
}

void rcu_sync_enter_passed(struct rcu_sync *rs)
{
	rs->gp_count++;
	rs->gp_state = GP_PASSED;
}

void rcu_sync_writer_enter(struct rcu_sync *rs)
{
	spin_lock_irq(rss_lock(rs));
	bool need_wait = rs->gp_count++;
	bool need_sync = rs->gp_state == GP_IDLE;
	if (need_sync)
		rs->gp_state = GP_PENDING;
	spin_unlock_irq(rss_lock(rs));

	BUG_ON(need_wait && need_sync);
	if (need_sync) {
		gp_ops[rs->gp_type].sync();
		rs->gp_state = GP_PASSED;
		wake_up_all(&rs->gp_wait);
	} else if (need_wait) {
		__might_sleep("kernel/rcu/sync.c", 135, 0);
		wait_event(rs->gp_wait, READ_ONCE(rs->gp_state) == GP_PASSED);
	} else {
		// The callback of an earlier exit is still queued; it will find
		// this writer and leave the state alone.
		BUG_ON(rs->gp_state != GP_PASSED);
	}
}

void rcu_sync_writer_exit(struct rcu_sync *rs)
{
	spin_lock_irq(rss_lock(rs));
	if (!--rs->gp_count) {
		if (rs->cb_state == CB_IDLE) {
			rs->cb_state = CB_PENDING;
			gp_ops[rs->gp_type].call(&rs->cb_head, rcu_sync_func);
		} else if (rs->cb_state == CB_PENDING) {
			rs->cb_state = CB_REPLAY;
		}
	}
	spin_unlock_irq(rss_lock(rs));
}

void rcu_sync_teardown(struct rcu_sync *rs)
{
	BUG_ON(rs->gp_count);
	spin_lock_irq(rss_lock(rs));
	if (rs->cb_state == CB_REPLAY)
		rs->cb_state = CB_PENDING;
	int cb_state = rs->cb_state;
	spin_unlock_irq(rss_lock(rs));
	if (cb_state != CB_IDLE) {
		gp_ops[rs->gp_type].wait();
		BUG_ON(rs->cb_state);
	}
}

void rcu_sync_lockdep_assert(struct rcu_sync *rs)
{
	static bool warned;
	if (debug_lockdep_rcu_enabled() && !warned && !gp_ops[rs->gp_type].held()) {
		warned = true;
		lockdep_rcu_suspicious("kernel/rcu/sync.c", 69, "suspicious rcu_sync_is_idle() usage");
	}
}

bool rcu_sync_is_idle(struct rcu_sync *rs)
{
	rcu_sync_lockdep_assert(rs);
	return !READ_ONCE(rs->gp_state);
}

}
