// The reader/writer switch of structures whose readers have a fast path
// (the per-CPU read-write semaphores): a writer moves every reader to the
// slow path, with at most one grace period per switch, and readers return
// to the fast path a grace period after the last writer left.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/wait.h>
#include <zorva/rcupdate.h>

// The grace-period flavour a switch waits for.
enum rcu_sync_type { RCU_SYNC = 0, RCU_SCHED_SYNC = 1, RCU_BH_SYNC = 2 };

struct rcu_sync {
	int gp_state;			// 0 idle, 1 pending, 2 passed
	int gp_count;			// writers inside
	struct waitqueue_head gp_wait;	// its lock guards the record
	int cb_state;			// 0 idle, 1 pending, 2 replay
	struct rcu_head cb_head;
	int gp_type;			// enum rcu_sync_type
};

#define __RCU_SYNC_INITIALIZER(name, type)                                             \
	{                                                                                  \
		.gp_state = 0, .gp_count = 0, .gp_wait = __WAITQUEUE_HEAD_INITIALIZER((name).gp_wait), \
		.cb_state = 0, .cb_head = {nullptr, nullptr}, .gp_type = (type)                \
	}

__BEGIN_C
void rcu_sync_setup(struct rcu_sync *rs, enum rcu_sync_type type);
// Marks the switch as done before any reader exists.
void rcu_sync_enter_passed(struct rcu_sync *rs);
// Moves the readers to the slow path; returns once none is on the fast one.
void rcu_sync_writer_enter(struct rcu_sync *rs);
// Lets readers back on the fast path a grace period after the last exit.
void rcu_sync_writer_exit(struct rcu_sync *rs);
// Waits for a pending switch back before the record goes away.
void rcu_sync_teardown(struct rcu_sync *rs);
// Whether readers may take the fast path (the caller is in a read section
// of the record's flavour).
bool rcu_sync_is_idle(struct rcu_sync *rs);
// Reports (once) a caller outside a read section of the record's flavour.
void rcu_sync_lockdep_assert(struct rcu_sync *rs);
__END_C
