// RCU services that do not depend on the flavour: the read-side sections
// with their validator maps and held checks, the switches between
// expedited and normal grace periods (boot, suspend, parameters), the
// scheduler-activity state, the completion-based wait behind every
// synchronous grace-period wait, the object debugging of callback heads,
// and the boot self-tests of the synchronous primitives.
#define MODULE_PARAM_PREFIX "rcupdate."
#include <zorva/rcupdate.h>
#include <zorva/rcupdate_wait.h>
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/init.h>
#include <zorva/printk.h>
#include <zorva/moduleparam.h>
#include <zorva/sched.h>
#include <zorva/irqflags.h>
#include <zorva/debug_locks.h>
#include <zorva/bottom_half.h>
#include <zorva/debugobjects.h>
#include <zorva/notifier.h>
#include <zorva/suspend.h>
#include <zorva/cpumask.h>
#include <zorva/completion.h>
#include "tree.h"

extern "C" {

int rcu_scheduler_active;
int rcu_expedited;
int rcu_normal;
int rcu_normal_after_boot;
int rcu_cpu_stall_timeout = 60;
int rcu_cpu_stall_suppress;

}

module_param(rcu_expedited, int, 0);
module_param(rcu_normal, int, 0);
module_param(rcu_normal_after_boot, int, 0);
module_param(rcu_cpu_stall_timeout, int, 0644);
module_param(rcu_cpu_stall_suppress, int, 0644);

namespace {

// Expedited requests in force; the boot itself is one until rcu_boot_end.
int expedited_nesting = 1;

bool rcu_self_test;
bool rcu_self_test_bh;
bool rcu_self_test_sched;
int test_callbacks_run;
int test_callbacks_expected;

struct lockdep_class_key rcu_lock_key;
struct lockdep_class_key rcu_bh_lock_key;
struct lockdep_class_key rcu_sched_lock_key;
struct lockdep_class_key rcu_callback_key;

} // namespace

module_param(rcu_self_test, bool, 0444);
module_param(rcu_self_test_bh, bool, 0444);
module_param(rcu_self_test_sched, bool, 0444);

extern "C" {

struct lockdep_map rcu_lock_map = STATIC_LOCKDEP_MAP_INIT("rcu_read_lock", &rcu_lock_key);
struct lockdep_map rcu_bh_lock_map = STATIC_LOCKDEP_MAP_INIT("rcu_read_lock_bh", &rcu_bh_lock_key);
struct lockdep_map rcu_sched_lock_map = STATIC_LOCKDEP_MAP_INIT("rcu_read_lock_sched", &rcu_sched_lock_key);
struct lockdep_map rcu_callback_map = STATIC_LOCKDEP_MAP_INIT("rcu_callback", &rcu_callback_key);

// ---- Expedited and normal grace periods ----

bool rcu_gp_is_normal(void)
{
	return READ_ONCE(rcu_normal) && rcu_scheduler_active != 1;
}

bool rcu_gp_is_expedited(void)
{
	return READ_ONCE(rcu_expedited) || __atomic_load_n(&expedited_nesting, __ATOMIC_RELAXED) ||
	       rcu_scheduler_active == 1;
}

void rcu_expedite_gp(void)
{
	__atomic_add_fetch(&expedited_nesting, 1, __ATOMIC_SEQ_CST);
}

void rcu_unexpedite_gp(void)
{
	__atomic_sub_fetch(&expedited_nesting, 1, __ATOMIC_SEQ_CST);
}

void rcu_boot_end(void)
{
	rcu_unexpedite_gp();
	if (rcu_normal_after_boot)
		WRITE_ONCE(rcu_normal, 1);
}

// ---- Read sides and their validator checks ----

int debug_lockdep_rcu_enabled(void)
{
	return rcu_scheduler_active && debug_locks && current->lockdep_recursion == 0;
}

int rcu_read_lock_held(void)
{
	if (!debug_lockdep_rcu_enabled())
		return 1;
	if (!rcu_is_watching() || !rcu_lockdep_current_cpu_online())
		return 0;
	return lock_is_held(&rcu_lock_map);
}

int rcu_read_lock_bh_held(void)
{
	if (!debug_lockdep_rcu_enabled())
		return 1;
	if (!rcu_is_watching() || !rcu_lockdep_current_cpu_online())
		return 0;
	return in_serving_softirq() || softirq_count() || irqs_disabled();
}

int rcu_read_lock_sched_held(void)
{
	if (!debug_lockdep_rcu_enabled())
		return 1;
	if (!rcu_is_watching() || !rcu_lockdep_current_cpu_online())
		return 0;
	if (debug_locks && lock_is_held(&rcu_sched_lock_map))
		return 1;
	return preempt_count() != 0 || irqs_disabled();
}

// Readers of this non-preemptible kernel: the section disables preemption
// (a sleep inside it is then reported as scheduling while atomic too) and
// holds the flavour's map as a recursive reader.
void rcu_read_lock(void)
{
	preempt_disable();
	lock_acquire(&rcu_lock_map, 0, 0, LOCKDEP_READ_RECURSIVE, 0, nullptr, _RET_IP_);
	RCU_LOCKDEP_WARN(!rcu_is_watching(), "rcu_read_lock() used illegally while idle");
}

void rcu_read_unlock(void)
{
	RCU_LOCKDEP_WARN(!rcu_is_watching(), "rcu_read_unlock() used illegally while idle");
	lock_release(&rcu_lock_map, 1, _RET_IP_);
	preempt_enable();
}

void rcu_read_lock_bh(void)
{
	local_bh_disable();
	lock_acquire(&rcu_bh_lock_map, 0, 0, LOCKDEP_READ_RECURSIVE, 0, nullptr, _RET_IP_);
	RCU_LOCKDEP_WARN(!rcu_is_watching(), "rcu_read_lock_bh() used illegally while idle");
}

void rcu_read_unlock_bh(void)
{
	RCU_LOCKDEP_WARN(!rcu_is_watching(), "rcu_read_unlock_bh() used illegally while idle");
	lock_release(&rcu_bh_lock_map, 1, _RET_IP_);
	local_bh_enable();
}

void rcu_read_lock_sched(void)
{
	preempt_disable();
	lock_acquire(&rcu_sched_lock_map, 0, 0, LOCKDEP_READ_RECURSIVE, 0, nullptr, _RET_IP_);
	RCU_LOCKDEP_WARN(!rcu_is_watching(), "rcu_read_lock_sched() used illegally while idle");
}

void rcu_read_unlock_sched(void)
{
	RCU_LOCKDEP_WARN(!rcu_is_watching(), "rcu_read_unlock_sched() used illegally while idle");
	lock_release(&rcu_sched_lock_map, 1, _RET_IP_);
	preempt_enable();
}

void rcu_sleep_check(void)
{
	RCU_LOCKDEP_WARN(lock_is_held(&rcu_bh_lock_map), "Illegal context switch in RCU-bh read-side critical section");
	RCU_LOCKDEP_WARN(lock_is_held(&rcu_lock_map), "Illegal context switch in RCU read-side critical section");
	RCU_LOCKDEP_WARN(lock_is_held(&rcu_sched_lock_map), "Illegal context switch in RCU-sched read-side critical section");
}

// ---- Waiting with a completion ----

void wakeme_after_rcu(struct rcu_head *head)
{
	complete(&container_of(head, struct rcu_synchronize, head)->completion);
}

}

namespace {

// Whether an earlier entry of the array waits for the same flavour.
bool seen_before(call_rcu_func_t *crcu_array, int i)
{
	for (int j = 0; j < i; j++)
		if (crcu_array[j] == crcu_array[i])
			return true;
	return false;
}

bool is_tiny_flavour(call_rcu_func_t f)
{
	return f == call_rcu_sched || f == call_rcu_bh;
}

} // namespace

extern "C" {

void __wait_rcu_gp(bool check_tiny, int n, call_rcu_func_t *crcu_array, struct rcu_synchronize *rs_array)
{
	for (int i = 0; i < n; i++) {
		if (check_tiny && is_tiny_flavour(crcu_array[i])) {
			__might_sleep("kernel/rcu/update.c", 391, 0);
			continue;
		}
		init_rcu_head_on_stack(&rs_array[i].head);
		init_completion(&rs_array[i].completion);
		if (!seen_before(crcu_array, i))
			crcu_array[i](&rs_array[i].head, wakeme_after_rcu);
	}
	for (int i = 0; i < n; i++) {
		if (check_tiny && is_tiny_flavour(crcu_array[i]))
			continue;
		if (!seen_before(crcu_array, i))
			wait_for_completion(&rs_array[i].completion);
		destroy_rcu_head_on_stack(&rs_array[i].head);
	}
}

void do_trace_rcu_torture_read(const char *rcutorturename, struct rcu_head *rhp, unsigned long secs,
                               unsigned long c_old, unsigned long c)
{
}

}

// ---- Object debugging of callback heads ----

namespace {

// Heads need no initialisation: an untracked one is a static head that
// starts being tracked when first queued.
bool rcuhead_is_static_object(void *addr) { return true; }

} // namespace

extern "C" {

const struct debug_obj_descr rcuhead_debug_descr = {
	.name = "rcu_head",
	.debug_hint = nullptr,
	.is_static_object = rcuhead_is_static_object,
	.fixup_init = nullptr,
	.fixup_activate = nullptr,
	.fixup_destroy = nullptr,
	.fixup_free = nullptr,
	.fixup_assert_init = nullptr,
};

void init_rcu_head_on_stack(struct rcu_head *head)
{
	debug_object_init_on_stack(head, &rcuhead_debug_descr);
}

void destroy_rcu_head_on_stack(struct rcu_head *head)
{
	debug_object_free(head, &rcuhead_debug_descr);
}

void init_rcu_head(struct rcu_head *head)
{
	debug_object_init(head, &rcuhead_debug_descr);
}

void destroy_rcu_head(struct rcu_head *head)
{
	debug_object_free(head, &rcuhead_debug_descr);
}

// ---- Boot announcement and self-tests ----

void rcu_boot_announce_update(void)
{
	if (rcu_normal)
		printk(KERN_INFO "\tNo expedited grace period (rcu_normal).\n");
	else if (rcu_normal_after_boot)
		printk(KERN_INFO "\tNo expedited grace period (rcu_normal_after_boot).\n");
	else if (rcu_expedited)
		printk(KERN_INFO "\tAll grace periods are expedited (rcu_expedited).\n");
	if (rcu_cpu_stall_suppress)
		printk(KERN_INFO "\tRCU CPU stall warnings suppressed (rcu_cpu_stall_suppress).\n");
	if (rcu_cpu_stall_timeout != 60)
		printk(KERN_INFO "\tRCU CPU stall warnings timeout set to %d (rcu_cpu_stall_timeout).\n",
		       rcu_cpu_stall_timeout);
}

void rcu_self_test_sync(void)
{
	synchronize_sched();
	synchronize_rcu_bh();
	synchronize_sched();
	synchronize_rcu_expedited();
	synchronize_sched_expedited();
	synchronize_sched_expedited();
}

}

namespace {

struct rcu_head test_heads[3];

void test_callback(struct rcu_head *head)
{
	int n = __atomic_add_fetch(&test_callbacks_run, 1, __ATOMIC_SEQ_CST);
	printk(KERN_INFO "RCU test callback executed %d\n", n);
}

// The power-management listener: grace periods are expedited while the
// system suspends or hibernates (on machines small enough for that to be
// cheap).
int rcu_pm_notify(struct notifier_entry *nb, unsigned long action, void *data)
{
	if (nr_cpu_ids > 256)
		return NOTIFY_OK;
	switch (action) {
	case PM_HIBERNATION_PREPARE:
	case PM_SUSPEND_PREPARE:
		rcu_expedite_gp();
		break;
	case PM_POST_HIBERNATION:
	case PM_POST_SUSPEND:
		rcu_unexpedite_gp();
		break;
	default:
		break;
	}
	return NOTIFY_OK;
}

struct notifier_entry rcu_pm_notifier = {rcu_pm_notify, nullptr, 0};

// The scheduler runs everything from here on: grace periods stop running
// in their callers.
int rcu_set_runtime_mode(void)
{
	rcu_self_test_sync();
	rcu_scheduler_active = 2;
	rcu_self_test_sync();
	return 0;
}
core_initcall(rcu_set_runtime_mode);

int rcu_verify_early_boot_tests(void)
{
	if (rcu_self_test) {
		test_callbacks_expected++;
		rcu_barrier();
	}
	if (rcu_self_test_bh) {
		test_callbacks_expected++;
		rcu_barrier_bh();
	}
	if (rcu_self_test_sched) {
		test_callbacks_expected++;
		rcu_barrier_sched();
	}
	if (WARN_ON(READ_ONCE(test_callbacks_run) != test_callbacks_expected))
		return -1;
	return 0;
}
late_initcall(rcu_verify_early_boot_tests);

} // namespace

extern "C" void rcu_self_test_early(void)
{
	printk(KERN_INFO "Running RCU self tests\n");
	if (rcu_self_test)
		call_rcu_sched(&test_heads[0], test_callback);
	if (rcu_self_test_bh)
		call_rcu_bh(&test_heads[1], test_callback);
	if (rcu_self_test_sched)
		call_rcu_sched(&test_heads[2], test_callback);
	rcu_self_test_sync();
}

extern "C" void rcu_pm_notifier_register(void)
{
	register_pm_notifier(&rcu_pm_notifier);
}
