// Read-copy-update: readers walk shared structures without locks inside
// read-side sections; writers publish with release stores and free what
// readers may still see only after a grace period, through call_rcu().
// (Only the parts the code built so far uses are declared here.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct rcu_head {
	struct rcu_head *next;
	void (*func)(struct rcu_head *head);
};

typedef void (*rcu_callback_t)(struct rcu_head *head);

__BEGIN_C
void rcu_read_lock(void);
void rcu_read_unlock(void);
// Runs `func`(`head`) once every reader that might see the object has left
// its read-side section.
void call_rcu(struct rcu_head *head, rcu_callback_t func);
// The same for readers that only disabled preemption or interrupts (every
// interrupt handler is such a reader).
void call_rcu_sched(struct rcu_head *head, rcu_callback_t func);
// Returns once every CPU has left the preemption-disabled sections (and
// with them the RCU-sched read sections) it was in at the call.
void synchronize_sched(void);
// The per-tick RCU check of the current CPU (user: the tick interrupted
// user mode).
void rcu_tick_check(int user);
// Whether this CPU has callbacks that need the tick; *next_event is set to
// the time of the next one (KTIME_MAX when it needs the tick).
int rcu_cpu_needs_tick(u64 basemono, u64 *next_event);
// A quiescent state of this CPU at a context switch (interrupts disabled).
void rcu_note_context_switch(bool preempt);
// This CPU stops and resumes taking part in read-side sections while idle.
void rcu_idle_begin(void);
void rcu_idle_end(void);
// An interrupt starts / ends on this CPU (interrupts are off).
void rcu_irq_enter(void);
void rcu_irq_exit(void);
// This CPU passed a quiescent state of the bottom-half flavour.
void rcu_bh_qs(void);
// Returns once every callback queued with call_rcu() before it has run.
void rcu_barrier(void);
__END_C

// Publishes `v` through `p`: everything written to the object before is
// visible to a reader that sees the new pointer.
#define rcu_assign_pointer(p, v) __atomic_store_n(&(p), (v), __ATOMIC_RELEASE)
// A read of an RCU-protected pointer; the address dependency orders the
// reads through it.
#define rcu_dereference_raw(p) READ_ONCE(p)

__BEGIN_C
void rcu_boot_setup(void);
void rcu_nocb_setup(void);
void rcu_note_scheduler_starting(void);
// CPU hot-plug: a CPU starts (before it is online), a dying CPU's last
// report, and the move of a dead CPU's callbacks to a living one.
void rcu_cpu_starting(unsigned int cpu);
void rcu_report_dead(unsigned int cpu);
void rcutree_migrate_callbacks(int cpu);
void synchronize_rcu(void);
__END_C

__BEGIN_C
// Waits for every queued RCU-sched callback to run.
void rcu_barrier_sched(void);
// Ends the boot phase of RCU (expedited grace periods stop).
void rcu_boot_end(void);
// RCU's hook at the end of a task's exit.
void rcu_task_exit_hook(void);
__END_C
