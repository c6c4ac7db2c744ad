// Read-copy-update: readers walk shared structures without locks inside
// read-side sections; writers publish with release stores and free what
// readers may still see only after a grace period, through call_rcu().
//
// This kernel is not preemptible: the ordinary RCU is the sched flavour (a
// reader is any section that does not switch tasks; rcu_read_lock disables
// preemption so that a sleep inside is caught), and RCU-bh counts a softirq
// pass as a quiescent state as well. Both run in the tree implementation:
// grace-period threads "rcu_sched" and "rcu_bh", callbacks in the RCU
// softirq or in the offload threads of CPUs named by "rcu_nocbs=".
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/lockdep.h>

struct rcu_head {
	struct rcu_head *next;
	void (*func)(struct rcu_head *head);
};

typedef void (*rcu_callback_t)(struct rcu_head *head);
typedef void (*call_rcu_func_t)(struct rcu_head *head, rcu_callback_t func);

struct notifier_entry;
struct softirq_action;

__BEGIN_C
// ---- Read side.
void rcu_read_lock(void);
void rcu_read_unlock(void);
void rcu_read_lock_bh(void);
void rcu_read_unlock_bh(void);
void rcu_read_lock_sched(void);
void rcu_read_unlock_sched(void);

// The validator maps of the read sides; readers hold them as recursive
// readers.
extern struct lockdep_map rcu_lock_map;
extern struct lockdep_map rcu_bh_lock_map;
extern struct lockdep_map rcu_sched_lock_map;
extern struct lockdep_map rcu_callback_map;
// Whether the RCU usage checks apply now (scheduler started, lock debugging
// on, not inside the validator).
int debug_lockdep_rcu_enabled(void);
// 1 when the current context is inside such a read side (or cannot tell).
int rcu_read_lock_held(void);
int rcu_read_lock_bh_held(void);
int rcu_read_lock_sched_held(void);
// The scheduler's check at a context switch: no read side of any flavour
// may be held.
void rcu_sleep_check(void);

// ---- Update side.
// Runs func(head) once every reader that might see the object has left its
// read-side section. Never sleeps; any context.
void call_rcu(struct rcu_head *head, rcu_callback_t func);
void call_rcu_sched(struct rcu_head *head, rcu_callback_t func);
void call_rcu_bh(struct rcu_head *head, rcu_callback_t func);
// Frees the kmalloc'ed block that holds head at byte offset `offset`
// (below 4096) after a grace period.
void kfree_call_rcu(struct rcu_head *head, rcu_callback_t offset);
// Wait for a full grace period (may sleep).
void synchronize_rcu(void);
void synchronize_sched(void);
void synchronize_rcu_bh(void);
void synchronize_sched_expedited(void);
void synchronize_rcu_expedited(void);
void synchronize_rcu_bh_expedited(void);
// A cookie of the current grace period, and a wait that returns at once if
// a full grace period passed since the cookie was taken.
unsigned long get_state_synchronize_rcu(void);
unsigned long get_state_synchronize_sched(void);
void cond_synchronize_rcu(unsigned long cookie);
void cond_synchronize_sched(unsigned long cookie);
// Wait until every callback queued before the call has run.
void rcu_barrier(void);
void rcu_barrier_sched(void);
void rcu_barrier_bh(void);

// ---- Expedited and normal grace periods.
bool rcu_gp_is_normal(void);
bool rcu_gp_is_expedited(void);
void rcu_expedite_gp(void);
void rcu_unexpedite_gp(void);
// Called by the first kernel thread once the init memory is freed.
void rcu_boot_end(void);
// 0 before the scheduler runs, 1 while only the first task runs, 2 after.
extern int rcu_scheduler_active;

// ---- Object debugging of heads on the stack.
void init_rcu_head_on_stack(struct rcu_head *head);
void destroy_rcu_head_on_stack(struct rcu_head *head);

// ---- Quiescent states and idle tracking (the scheduler, the idle loop,
// the interrupt entry, context tracking).
void rcu_note_context_switch(bool preempt);
void rcu_sched_qs(void);
void rcu_bh_qs(void);
void rcu_all_qs(void);
void rcu_idle_enter(void);
void rcu_idle_leave(void);
void rcu_user_enter(void);
void rcu_user_leave(void);
void rcu_irq_enter(void);
void rcu_irq_exit(void);
void rcu_irq_enter_safe(void);
void rcu_irq_exit_safe(void);
bool rcu_irq_entry_disabled(void);
void rcu_nmi_begin(void);
void rcu_nmi_finish(void);
bool rcu_is_watching(void);
bool rcu_lockdep_current_cpu_online(void);
struct task_struct;
void rcu_urgent_qs_for_task(struct task_struct *task);
// The per-tick RCU check of the current CPU (user: the tick interrupted
// user mode).
void rcu_tick_check(int user);
// 1 when this CPU has callbacks and so needs its tick (*next_event is set
// to the maximum then).
int rcu_cpu_needs_tick(u64 basemono, u64 *next_event);

// ---- Start-up and CPU hot-plug.
void rcu_boot_setup(void);
void rcu_nocb_setup(void);
void rcu_scheduler_start_hook(void);
void rcu_task_exit_hook(void);
void rcu_cpu_mark_starting(unsigned int cpu);
void rcu_cpu_mark_dead(unsigned int cpu);
void rcu_migrate_dead_cpu_callbacks(int cpu);
int rcu_hp_prepare(unsigned int cpu);
int rcu_hp_dead(unsigned int cpu);
int rcu_hp_online(unsigned int cpu);
int rcu_hp_offline(unsigned int cpu);
int rcu_hp_dying(unsigned int cpu);

// ---- Statistics and test support.
unsigned long rcu_batches_started(void);
unsigned long rcu_batches_started_sched(void);
unsigned long rcu_batches_started_bh(void);
unsigned long rcu_batches_completed(void);
unsigned long rcu_batches_completed_sched(void);
unsigned long rcu_batches_completed_bh(void);
unsigned long rcu_exp_batches_completed(void);
unsigned long rcu_exp_batches_completed_sched(void);
void rcu_force_quiescent_state(void);
void rcu_sched_force_quiescent_state(void);
void rcu_bh_force_quiescent_state(void);
void show_rcu_gp_kthreads(void);
void rcutorture_get_gp_data(int test_type, int *flags, unsigned long *gp_num, unsigned long *gp_done);
void rcutorture_record_test_transition(void);
void rcutorture_record_progress(unsigned long vernum);
void do_trace_rcu_torture_read(const char *rcutorturename, struct rcu_head *rhp, unsigned long secs,
                               unsigned long c_old, unsigned long c);
// Stall reports: silenced around a sysrq dump; the kernel debugger pushes
// the next report out of reach.
void rcu_stall_mute_sysrq(void);
void rcu_stall_unmute_sysrq(void);
void rcu_stall_timer_reset(void);
// Seconds before a grace period counts as stalled (3 to 300; 5 s are
// added), and non-zero while stall reports are suppressed.
extern int rcu_cpu_stall_timeout;
extern int rcu_cpu_stall_suppress;
__END_C

// A debugging check of RCU usage: a true condition, while the checks apply,
// gives the validator's "suspicious RCU usage" report once per site.
#define RCU_LOCKDEP_WARN(c, s)                                                 \
	do {                                                                       \
		static bool __rcu_warned;                                              \
		if (debug_lockdep_rcu_enabled() && !__rcu_warned && (c)) {             \
			__rcu_warned = true;                                               \
			lockdep_rcu_suspicious(__FILE__, __LINE__, s);                     \
		}                                                                      \
	} while (0)

// Publishes `v` through `p`: everything written to the object before is
// visible to a reader that sees the new pointer.
#define rcu_assign_pointer(p, v) __atomic_store_n(&(p), (v), __ATOMIC_RELEASE)
#define RCU_INIT_POINTER(p, v) WRITE_ONCE(p, v)
// A read of an RCU-protected pointer; the address dependency orders the
// reads through it.
#define rcu_dereference_raw(p) READ_ONCE(p)
#define rcu_dereference_check(p, c)                                            \
	({                                                                         \
		RCU_LOCKDEP_WARN(!(c), "suspicious rcu_dereference_check() usage");    \
		READ_ONCE(p);                                                          \
	})
#define rcu_dereference(p) rcu_dereference_check(p, rcu_read_lock_held())
#define rcu_dereference_bh(p) rcu_dereference_check(p, rcu_read_lock_bh_held())
#define rcu_dereference_sched(p) rcu_dereference_check(p, rcu_read_lock_sched_held())
#define rcu_dereference_protected(p, c)                                        \
	({                                                                         \
		RCU_LOCKDEP_WARN(!(c), "suspicious rcu_dereference_protected() usage"); \
		(p);                                                                   \
	})

// Frees the object `ptr` points to, whose rcu_head is the member `field`,
// after a grace period.
#define kfree_rcu(ptr, field)                                                  \
	kfree_call_rcu(&(ptr)->field,                                              \
	               (rcu_callback_t)(unsigned long)__builtin_offsetof(__typeof__(*(ptr)), field))

