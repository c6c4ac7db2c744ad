// The CPU hot-plug state machine: the two step tables (control-side states
// and the states run on the hot-plugged CPU), each CPU's progress record,
// the climb and the descent with rollback on failure, the hot-plug thread
// "cpuhp/%u" that runs the steps that must execute on the CPU itself,
// state and instance registration, the locks that keep hot-plug out of
// critical sections, suspend-time offlining and the boot CPU's marking.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/mutex.h>
#include <zorva/percpu-rwsem.h>
#include <zorva/completion.h>
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/kthread.h>
#include <zorva/cpumask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/workqueue.h>
#include <zorva/smpboot.h>
#include <zorva/smp.h>
#include <zorva/stop_machine.h>
#include <zorva/interrupt.h>
#include <zorva/irqdesc.h>
#include <zorva/irqflags.h>
#include <zorva/notifier.h>
#include <zorva/suspend.h>
#include <zorva/tick.h>
#include <zorva/hrtimer.h>
#include <zorva/timer.h>
#include <zorva/nmi.h>
#include <zorva/rcupdate.h>
#include <zorva/percpu.h>
#include <asm/smp.h>
#include <asm/sysreg.h>

extern "C" {

// The boot CPU is possible, present and online from the start; CPU
// bring-up and hot-plug record the others as they come and go.
struct cpumask __cpu_possible_mask = {{1UL}};
struct cpumask __cpu_online_mask = {{1UL}};
struct cpumask __cpu_present_mask = {{1UL}};
struct cpumask __cpu_active_mask = {{1UL}};

u8 cpuhp_tasks_frozen;
int cpu_mitigations = 1;

}

namespace {

// One row of a step table.
struct cpuhp_state_step {
	const char *name;
	union {
		cpuhp_single_cb single;
		cpuhp_multi_cb multi;
	} startup;
	union {
		cpuhp_single_cb single;
		cpuhp_multi_cb multi;
	} teardown;
	struct hash_chain_head instances;
	u8 skip_in_rollback;
	u8 no_target;
	u8 multi;
};

// One CPU's place on the ladder and the hand-over with its thread.
struct cpuhp_percpu_record {
	int state;
	int target;
	int fail;
	struct task_struct *thread;
	bool has_work;
	bool in_rollback;
	bool single_call;
	bool climbing;
	struct hash_chain_node *call_node;
	struct hash_chain_node *stop_node;
	int call_state;
	int result;
	struct completion climb_done;
	struct completion descent_done;
};

constexpr int kNrStates = CPUHP_ONLINE + 1;

// The rows present from the start. Rows whose callbacks' owners are not
// built yet carry their names only; the owners fill them in.
struct row {
	int state;
	const char *name;
	cpuhp_single_cb startup;
	cpuhp_single_cb teardown;
	bool no_target;
};

struct step_table {
	struct cpuhp_state_step rows[kNrStates];
};

constexpr step_table make_table(const row *init, size_t n)
{
	step_table t{};
	for (size_t i = 0; i < n; i++) {
		struct cpuhp_state_step &s = t.rows[init[i].state];
		s.name = init[i].name;
		s.startup.single = init[i].startup;
		s.teardown.single = init[i].teardown;
		s.no_target = init[i].no_target;
	}
	return t;
}

int cpuhp_cpu_bringup(unsigned int cpu);
int cpuhp_cpu_takedown(unsigned int cpu);

int smpboot_threads_online(unsigned int cpu) { return smpboot_threads_unpark_cpu(cpu); }

constexpr row kControlRows[] = {
	{CPUHP_OFFLINE, "offline", nullptr, nullptr, false},
	{CPUHP_CREATE_THREADS, "threads:prepare", smpboot_threads_create_for_cpu, nullptr, true},
	{CPUHP_PERF_PREPARE, "perf:prepare", nullptr, nullptr, false},
	{CPUHP_WORKQUEUE_PREP, "workqueue:prepare", wq_cpu_prepare, nullptr, false},
	{CPUHP_HRTIMERS_PREPARE, "hrtimers:prepare", hrtimer_cpu_prepare, hrtimer_cpu_dead, false},
	{CPUHP_SMPCFD_PREPARE, "smpcfd:prepare", smpcfd_prepare_cpu, smpcfd_dead_cpu, false},
	{CPUHP_RELAY_PREPARE, "relay:prepare", nullptr, nullptr, false},
	{CPUHP_SLAB_PREPARE, "slab:prepare", nullptr, nullptr, false},
	{CPUHP_RCUTREE_PREP, "RCU/tree:prepare", rcu_hp_prepare, rcu_hp_dead, false},
	{CPUHP_TIMERS_DEAD, "timers:dead", nullptr, wheel_cpu_dead, false},
	{CPUHP_BRINGUP_CPU, "cpu:bringup", cpuhp_cpu_bringup, nullptr, true},
	{CPUHP_TEARDOWN_CPU, "cpu:teardown", nullptr, cpuhp_cpu_takedown, true},
};

constexpr row kCpuRows[] = {
	{CPUHP_AP_IDLE_DEAD, "idle:dead", nullptr, nullptr, false},
	{CPUHP_AP_OFFLINE, "ap:offline", nullptr, nullptr, true},
	{CPUHP_AP_SCHED_STARTING, "sched:starting", sched_cpu_starting_step, sched_cpu_dying_step, false},
	{CPUHP_AP_RCUTREE_DYING, "RCU/tree:dying", nullptr, rcu_hp_dying, false},
	{CPUHP_AP_SMPCFD_DYING, "smpcfd:dying", nullptr, smpcfd_dying_cpu, false},
	{CPUHP_AP_ONLINE, "ap:online", nullptr, nullptr, false},
	{CPUHP_AP_SMPBOOT_THREADS, "smpboot/threads:online", smpboot_threads_online, nullptr, false},
	{CPUHP_AP_IRQ_AFFINITY_ONLINE, "irq/affinity:online", irq_affinity_restore_on_cpu, nullptr,
	 false},
	{CPUHP_AP_PERF_ONLINE, "perf:online", nullptr, nullptr, false},
	{CPUHP_AP_WORKQUEUE_ONLINE, "workqueue:online", wq_cpu_online, wq_cpu_offline, false},
	{CPUHP_AP_RCUTREE_ONLINE, "RCU/tree:online", rcu_hp_online, rcu_hp_offline, false},
	{CPUHP_AP_ACTIVE, "sched:active", sched_cpu_activate_step, sched_cpu_deactivate_step, false},
	{CPUHP_ONLINE, "online", nullptr, nullptr, false},
};

step_table control_steps = make_table(kControlRows, ARRAY_SIZE(kControlRows));
step_table cpu_steps = make_table(kCpuRows, ARRAY_SIZE(kCpuRows));

DEFINE_PER_CPU(struct cpuhp_percpu_record, cpuhp_records) = {.fail = -1};

DEFINE_MUTEX(cpu_add_remove_lock);
DEFINE_PERCPU_RWSEM(cpu_hotplug_lock);
DEFINE_MUTEX(cpuhp_state_mutex);
int cpu_hotplug_disable_count;
cpumask_var_t cpus_frozen_mask;
unsigned int boot_cpu;

// ---- Tables ----

bool is_cpu_side_state(int state) { return state > CPUHP_BRINGUP_CPU && state != CPUHP_TEARDOWN_CPU; }
bool is_atomic_state(int state) { return state >= CPUHP_AP_IDLE_DEAD && state < CPUHP_AP_ONLINE; }

struct cpuhp_state_step *get_step(int state)
{
	return is_cpu_side_state(state) ? &cpu_steps.rows[state] : &control_steps.rows[state];
}

struct cpuhp_percpu_record *record_of(unsigned int cpu) { return &per_cpu(cpuhp_records, cpu); }

bool has_callback(const struct cpuhp_state_step *step, bool climbing)
{
	return climbing ? step->startup.single != nullptr : step->teardown.single != nullptr;
}

// ---- Step invocation ----

int step_invoke(unsigned int cpu, int state, bool climbing, struct hash_chain_node *node,
                struct hash_chain_node **stop_at)
{
	struct cpuhp_percpu_record *st = record_of(cpu);
	struct cpuhp_state_step *step = get_step(state);

	if (st->fail == state) {
		st->fail = -1;
		return has_callback(step, climbing) ? -EAGAIN : 0;
	}

	if (!step->multi) {
		WARN_ON_ONCE(stop_at && *stop_at);
		cpuhp_single_cb cb = climbing ? step->startup.single : step->teardown.single;
		return cb ? cb(cpu) : 0;
	}

	cpuhp_multi_cb cb = climbing ? step->startup.multi : step->teardown.multi;
	if (!cb)
		return 0;
	if (node)
		return cb(cpu, node);

	int done = 0;
	for (struct hash_chain_node *n = step->instances.first; n; n = n->next) {
		if (stop_at && n == *stop_at)
			break;
		int ret = cb(cpu, n);
		if (!ret) {
			done++;
			continue;
		}
		if (stop_at) {
			*stop_at = n;
			return ret;
		}
		// Undo the instances that had succeeded, in list order.
		cpuhp_multi_cb undo = climbing ? step->teardown.multi : step->startup.multi;
		if (undo) {
			for (struct hash_chain_node *u = step->instances.first; u && done--; u = u->next)
				WARN_ON_ONCE(undo(cpu, u));
		}
		return ret;
	}
	if (stop_at)
		*stop_at = nullptr;
	return 0;
}

// ---- The hot-plug thread ----

void wait_for_thread(struct cpuhp_percpu_record *st, bool climbing)
{
	wait_for_completion(climbing ? &st->climb_done : &st->descent_done);
}

void complete_thread(struct cpuhp_percpu_record *st, bool climbing)
{
	complete(climbing ? &st->climb_done : &st->descent_done);
}

// Sends the thread on its way and waits for it to finish.
void thread_wake(struct cpuhp_percpu_record *st)
{
	if (!st->single_call && st->state == st->target)
		return;
	st->result = 0;
	smp_mb();
	WRITE_ONCE(st->has_work, true);
	wake_up_process(st->thread);
	wait_for_thread(st, st->climbing);
}

// Prepares a walk towards `target`; the state it starts from.
int set_walk(struct cpuhp_percpu_record *st, int target)
{
	int prev = st->state;
	st->in_rollback = false;
	st->stop_node = nullptr;
	st->target = target;
	st->single_call = false;
	st->climbing = target > prev;
	return prev;
}

// Turns a failed walk round, back to `prev`: a partly done multi-instance
// step is undone first, otherwise the walk starts one step back.
void reverse_walk(struct cpuhp_percpu_record *st, int prev)
{
	st->in_rollback = true;
	if (!st->stop_node)
		st->state += st->climbing ? -1 : 1;
	st->target = prev;
	st->climbing = !st->climbing;
}

int thread_run_to(struct cpuhp_percpu_record *st, int target)
{
	int prev = set_walk(st, target);
	thread_wake(st);
	int ret = st->result;
	if (ret) {
		reverse_walk(st, prev);
		thread_wake(st);
	}
	return ret;
}

bool cpuhp_should_run(unsigned int cpu) { return READ_ONCE(record_of(cpu)->has_work); }

// One step of the thread: the next state of its walk, or its single call.
void cpuhp_thread_step(unsigned int cpu)
{
	struct cpuhp_percpu_record *st = record_of(cpu);
	bool climbing = st->climbing;
	int state;

	smp_mb();
	if (WARN_ON_ONCE(!st->has_work))
		return;

	if (st->single_call) {
		state = st->call_state;
		st->has_work = false;
	} else if (climbing) {
		state = ++st->state;
		st->has_work = st->state < st->target;
		WARN_ON_ONCE(st->state > st->target);
	} else {
		state = st->state--;
		st->has_work = st->state > st->target;
		WARN_ON_ONCE(st->state < st->target);
	}
	WARN_ON_ONCE(!is_cpu_side_state(state));

	if (!(st->in_rollback && get_step(state)->skip_in_rollback)) {
		if (is_atomic_state(state)) {
			arch_local_irq_disable();
			st->result = step_invoke(cpu, state, climbing, st->call_node, &st->stop_node);
			arch_local_irq_enable();
			// Starting and dying steps must not fail.
			WARN_ON_ONCE(st->result);
		} else {
			st->result = step_invoke(cpu, state, climbing, st->call_node, &st->stop_node);
		}
		if (st->result) {
			// A rollback that fails leaves the CPU where it is.
			WARN_ON_ONCE(st->in_rollback);
			st->has_work = false;
		}
	}

	if (!st->has_work)
		complete_thread(st, climbing);
}

struct percpu_thread_set cpuhp_threads_set = {
	.store = &cpuhp_records.thread,
	.list = {},
	.has_work_fn = cpuhp_should_run,
	.run_fn = cpuhp_thread_step,
	.create_fn = nullptr,
	.setup_fn = nullptr,
	.cleanup_fn = nullptr,
	.park_fn = nullptr,
	.unpark_fn = nullptr,
	.cpus = nullptr,
	.parks_itself = true,
	.name_format = "cpuhp/%u",
};

// A single callback of one state on one CPU, for registrations.
int issue_one(unsigned int cpu, int state, bool climbing, struct hash_chain_node *node)
{
	struct cpuhp_state_step *step = get_step(state);
	if (!has_callback(step, climbing))
		return 0;

	int ret;
	if (is_cpu_side_state(state)) {
		struct cpuhp_percpu_record *st = record_of(cpu);
		if (!cpu_online(cpu))
			return 0;
		// Before the thread exists the caller runs it itself.
		if (!st->thread)
			return step_invoke(cpu, state, climbing, node, nullptr);

		st->in_rollback = false;
		st->stop_node = nullptr;
		st->call_node = node;
		st->climbing = climbing;
		st->call_state = state;
		st->single_call = true;
		thread_wake(st);
		ret = st->result;
		if (ret && st->stop_node) {
			// Undo the instances done before the failing one.
			st->in_rollback = true;
			st->climbing = !climbing;
			thread_wake(st);
		}
		st->call_node = st->stop_node = nullptr;
	} else {
		ret = step_invoke(cpu, state, climbing, node, nullptr);
	}
	// Tear-down callbacks must not fail.
	BUG_ON(ret && !climbing);
	return ret;
}

// ---- The climb ----

int climb_control_steps(unsigned int cpu, struct cpuhp_percpu_record *st, int target)
{
	int prev = st->state;
	while (st->state < target) {
		st->state++;
		int ret = step_invoke(cpu, st->state, true, nullptr, nullptr);
		if (ret) {
			st->target = prev;
			for (st->state--; st->state > st->target; st->state--)
				if (!get_step(st->state)->skip_in_rollback)
					step_invoke(cpu, st->state, false, nullptr, nullptr);
			return ret;
		}
	}
	return 0;
}

int cpu_up_locked(unsigned int cpu, bool tasks_frozen, int target)
{
	struct cpuhp_percpu_record *st = record_of(cpu);
	int ret = 0;

	percpu_down_write(&cpu_hotplug_lock);
	if (!cpu_present(cpu)) {
		ret = -EINVAL;
		goto out;
	}
	if (st->state >= target)
		goto out;
	if (st->state == CPUHP_OFFLINE) {
		struct task_struct *idle = smpboot_idle_task_get(cpu);
		if (IS_ERR(idle)) {
			ret = (int)PTR_ERR(idle);
			goto out;
		}
	}

	cpuhp_tasks_frozen = tasks_frozen;
	set_walk(st, target);
	// Already running: its thread owns the states from here.
	if (st->state > CPUHP_BRINGUP_CPU) {
		ret = thread_run_to(st, target);
		goto out;
	}
	ret = climb_control_steps(cpu, st, min(target, (int)CPUHP_BRINGUP_CPU));
out:
	percpu_up_write(&cpu_hotplug_lock);
	return ret;
}

// "cpu:bringup": starts the processor and waits until its idle loop runs.
int cpuhp_cpu_bringup(unsigned int cpu)
{
	struct cpuhp_percpu_record *st = record_of(cpu);
	struct task_struct *idle = per_cpu(idle_threads, cpu);

	irq_sparse_mutex_lock();
	int ret = arm64_boot_secondary_cpu(cpu, idle);
	irq_sparse_mutex_unlock();
	if (ret)
		return ret;

	wait_for_thread(st, true);
	if (WARN_ON_ONCE(!cpu_online(cpu)))
		return -ECANCELED;

	cpu_stop_unpark_thread(cpu);
	kthread_unpark(st->thread);
	if (st->target <= CPUHP_AP_ONLINE_IDLE)
		return 0;
	return thread_run_to(st, st->target);
}

// ---- The descent ----

// On the dying CPU, inside stop-machine: the dying steps, interrupts off.
int cpuhp_ap_stop_self(void *)
{
	struct cpuhp_percpu_record *st = this_cpu_ptr(&cpuhp_records);
	int target = max(st->target, (int)CPUHP_AP_OFFLINE);
	unsigned int cpu = smp_processor_id();

	int err = arm64_cpu_disable();
	if (err < 0)
		return err;

	WARN_ON(st->state != CPUHP_TEARDOWN_CPU);
	for (st->state--; st->state > target; st->state--)
		WARN_ON_ONCE(step_invoke(cpu, st->state, false, nullptr, nullptr));

	tick_do_timer_handover();
	stop_machine_park(cpu);
	return 0;
}

// "cpu:teardown": stops the processor and confirms its death.
int cpuhp_cpu_takedown(unsigned int cpu)
{
	struct cpuhp_percpu_record *st = record_of(cpu);

	kthread_park(st->thread);
	smpboot_threads_park_cpu(cpu);

	irq_sparse_mutex_lock();
	int err = stop_machine_cpuslocked(cpuhp_ap_stop_self, nullptr, cpumask_of(cpu));
	if (err) {
		irq_sparse_mutex_unlock();
		kthread_unpark(st->thread);
		return err;
	}
	BUG_ON(cpu_online(cpu));

	// The dead CPU's last idle pass reports through the first online CPU.
	wait_for_thread(st, false);
	BUG_ON(st->state != CPUHP_AP_IDLE_DEAD);
	irq_sparse_mutex_unlock();

	tick_broadcast_take_over_from_dead_cpu((int)cpu);
	arm64_cpu_die_report(cpu);
	clockevents_release_dead_cpu((int)cpu);
	rcu_migrate_dead_cpu_callbacks((int)cpu);
	return 0;
}

int descend_control_steps(unsigned int cpu, struct cpuhp_percpu_record *st, int target)
{
	int prev = st->state;
	int ret = 0;
	for (; st->state > target; st->state--) {
		ret = step_invoke(cpu, st->state, false, nullptr, nullptr);
		if (ret) {
			// Bring the states above the failed one back up, so that the
			// CPU ends where this walk began.
			st->target = prev;
			while (st->state < st->target) {
				st->state++;
				if (!get_step(st->state)->skip_in_rollback)
					step_invoke(cpu, st->state, true, nullptr, nullptr);
			}
			break;
		}
	}
	return ret;
}

int cpu_down_locked(unsigned int cpu, bool tasks_frozen, int target)
{
	struct cpuhp_percpu_record *st = record_of(cpu);

	if (num_online_cpus() == 1)
		return -EBUSY;
	if (!cpu_present(cpu))
		return -EINVAL;

	percpu_down_write(&cpu_hotplug_lock);
	cpuhp_tasks_frozen = tasks_frozen;
	int prev = set_walk(st, target);
	int ret = 0;

	if (st->state > CPUHP_TEARDOWN_CPU) {
		ret = thread_run_to(st, max(target, (int)CPUHP_TEARDOWN_CPU));
		if (ret || st->state > CPUHP_TEARDOWN_CPU)
			goto out;
		st->target = target;
	}

	ret = descend_control_steps(cpu, st, target);
	if (ret && st->state == CPUHP_TEARDOWN_CPU && st->state < prev) {
		// The processor refused to stop and still runs: its thread climbs
		// back to where the request found it.
		st->in_rollback = true;
		st->climbing = true;
		st->target = prev;
		thread_wake(st);
	}
out:
	percpu_up_write(&cpu_hotplug_lock);
	lockup_detector_cleanup();
	return ret;
}

// ---- Registration ----

int store_callbacks(int state, const char *name, cpuhp_single_cb startup,
                    cpuhp_single_cb teardown, bool multi)
{
	// A removal names its row: only a registration asks for a new one.
	if (name && (state == CPUHP_AP_ONLINE_DYN || state == CPUHP_BP_PREPARE_DYN)) {
		int first = state, last = state == CPUHP_AP_ONLINE_DYN ? CPUHP_AP_ONLINE_DYN_END
		                                                        : CPUHP_BP_PREPARE_DYN_END;
		int found = -1;
		for (int i = first; i <= last; i++) {
			if (!get_step(i)->name) {
				found = i;
				break;
			}
		}
		if (found < 0) {
			WARN(1, "No more dynamic states available for CPU hotplug\n");
			return -ENOSPC;
		}
		state = found;
	}

	struct cpuhp_state_step *step = get_step(state);
	if (name && step->name)
		return -EBUSY;
	step->startup.single = startup;
	step->teardown.single = teardown;
	step->name = name;
	step->multi = multi;
	INIT_HASH_CHAIN_HEAD(&step->instances);
	return state;
}

bool state_valid(int state) { return state > CPUHP_OFFLINE && state < CPUHP_ONLINE; }

// After a start-up failed on `failed_cpu`: its tear-down on the CPUs done
// before it.
void rollback_install(unsigned int failed_cpu, int state, struct hash_chain_node *node)
{
	unsigned int cpu;
	for_each_present_cpu(cpu) {
		if (cpu >= failed_cpu)
			break;
		if (record_of(cpu)->state >= state)
			issue_one(cpu, state, false, node);
	}
}

int add_instance_locked(int state, struct hash_chain_node *node, bool invoke)
{
	struct cpuhp_state_step *step = get_step(state);
	if (!step->multi)
		return -EINVAL;

	mutex_lock(&cpuhp_state_mutex);
	if (invoke && step->startup.multi) {
		unsigned int cpu;
		for_each_present_cpu(cpu) {
			if (record_of(cpu)->state < state)
				continue;
			int ret = issue_one(cpu, state, true, node);
			if (ret) {
				if (step->teardown.multi)
					rollback_install(cpu, state, node);
				mutex_unlock(&cpuhp_state_mutex);
				return ret;
			}
		}
	}
	hash_chain_add_head(node, &step->instances);
	mutex_unlock(&cpuhp_state_mutex);
	return 0;
}

// ---- Power management ----

int cpu_hotplug_pm_callback(struct notifier_entry *, unsigned long action, void *)
{
	switch (action) {
	case PM_SUSPEND_PREPARE:
	case PM_HIBERNATION_PREPARE:
		cpu_hotplug_disable();
		return NOTIFY_OK;
	case PM_POST_SUSPEND:
	case PM_POST_HIBERNATION:
		cpu_hotplug_enable();
		return NOTIFY_OK;
	default:
		return NOTIFY_DONE;
	}
}

struct notifier_entry cpu_hotplug_pm_nb = {cpu_hotplug_pm_callback, nullptr, 0};

int __init cpu_hotplug_pm_sync_init(void)
{
	register_pm_notifier(&cpu_hotplug_pm_nb);
	return 0;
}

int __init alloc_frozen_cpus(void)
{
	if (!zalloc_cpumask_var(&cpus_frozen_mask, GFP_KERNEL | __GFP_NOWARN))
		return -ENOMEM;
	return 0;
}

int __init mitigations_parse_cmdline(char *arg)
{
	if (!arg)
		return -EINVAL;
	if (!strcmp(arg, "off"))
		cpu_mitigations = 0;
	else if (!strcmp(arg, "auto"))
		cpu_mitigations = 1;
	else if (!strcmp(arg, "auto,nosmt"))
		cpu_mitigations = 2;
	return 0;
}

} // namespace

core_initcall(cpu_hotplug_pm_sync_init);
core_initcall(alloc_frozen_cpus);
early_param("mitigations", mitigations_parse_cmdline);

extern "C" {

// ---- Masks ----

bool cpu_online(unsigned int cpu) { return cpumask_test_cpu(cpu, cpu_online_mask); }
bool cpu_present(unsigned int cpu) { return cpumask_test_cpu(cpu, cpu_present_mask); }
bool cpu_active(unsigned int cpu) { return cpumask_test_cpu(cpu, cpu_active_mask); }

#define SET_CPU(name, mask)                                                    \
	void set_cpu_##name(unsigned int cpu, bool value)                          \
	{                                                                          \
		if (value)                                                             \
			cpumask_set_cpu(cpu, &mask);                                       \
		else                                                                   \
			cpumask_clear_cpu(cpu, &mask);                                     \
	}
SET_CPU(online, __cpu_online_mask)
SET_CPU(present, __cpu_present_mask)
SET_CPU(possible, __cpu_possible_mask)
SET_CPU(active, __cpu_active_mask)
#undef SET_CPU

// ---- Locks ----

void cpus_read_lock(void) { percpu_down_read(&cpu_hotplug_lock); }
void cpus_read_unlock(void) { percpu_up_read(&cpu_hotplug_lock); }

void cpu_hotplug_assert_held(void)
{
	WARN_ON_ONCE(!percpu_rwsem_is_locked(&cpu_hotplug_lock));
}

void cpu_maps_update_lock(void) { mutex_lock(&cpu_add_remove_lock); }
void cpu_maps_update_unlock(void) { mutex_unlock(&cpu_add_remove_lock); }

void cpu_hotplug_disable(void)
{
	cpu_maps_update_lock();
	cpu_hotplug_disable_count++;
	cpu_maps_update_unlock();
}

void cpu_hotplug_enable(void)
{
	cpu_maps_update_lock();
	if (WARN_ONCE(!cpu_hotplug_disable_count, "Unbalanced cpu hotplug enable\n"))
		;
	else
		cpu_hotplug_disable_count--;
	cpu_maps_update_unlock();
}

// ---- Up and down ----

int cpu_up_to(unsigned int cpu, int target)
{
	if (!cpu_possible(cpu)) {
		printk(KERN_ERR "can't online cpu %d because it is not configured as may-hotadd at boot time\n",
		       cpu);
		return -EINVAL;
	}
	cpu_maps_update_lock();
	int ret = cpu_hotplug_disable_count ? -EBUSY : cpu_up_locked(cpu, false, target);
	cpu_maps_update_unlock();
	return ret;
}

int cpu_up(unsigned int cpu) { return cpu_up_to(cpu, CPUHP_ONLINE); }

int cpu_down_to(unsigned int cpu, int target)
{
	cpu_maps_update_lock();
	int ret = cpu_hotplug_disable_count ? -EBUSY : cpu_down_locked(cpu, false, target);
	cpu_maps_update_unlock();
	return ret;
}

int cpu_down(unsigned int cpu) { return cpu_down_to(cpu, CPUHP_OFFLINE); }

// ---- Hooks of the hot-plugged CPU ----

void cpuhp_ap_run_starting(unsigned int cpu)
{
	struct cpuhp_percpu_record *st = record_of(cpu);
	int target = min(st->target, (int)CPUHP_AP_ONLINE);

	rcu_cpu_mark_starting(cpu);
	while (st->state < target) {
		st->state++;
		WARN_ON_ONCE(step_invoke(cpu, st->state, true, nullptr, nullptr));
	}
}

void cpuhp_ap_reached_idle(int state)
{
	if (state != CPUHP_AP_ONLINE_IDLE)
		return;
	struct cpuhp_percpu_record *st = this_cpu_ptr(&cpuhp_records);
	st->state = CPUHP_AP_ONLINE_IDLE;
	complete_thread(st, true);
}

namespace {
void complete_dead_report(void *arg)
{
	complete_thread((struct cpuhp_percpu_record *)arg, false);
}
}

void cpuhp_ap_report_dead(void)
{
	struct cpuhp_percpu_record *st = this_cpu_ptr(&cpuhp_records);
	unsigned int cpu = smp_processor_id();

	BUG_ON(st->state != CPUHP_AP_OFFLINE);
	rcu_cpu_mark_dead(cpu);
	st->state = CPUHP_AP_IDLE_DEAD;
	// This CPU may no longer use completions: another CPU completes for it.
	smp_call_function_single((int)cpumask_first(cpu_online_mask), complete_dead_report, st, 0);
}

// ---- Registration ----

int __cpuhp_setup_state_cpuslocked(enum cpuhp_state state, const char *name, bool invoke,
                                   int (*startup)(unsigned int cpu),
                                   int (*teardown)(unsigned int cpu), bool multi_instance)
{
	cpu_hotplug_assert_held();
	if (!state_valid(state) || !name)
		return -EINVAL;

	mutex_lock(&cpuhp_state_mutex);
	int ret = store_callbacks(state, name, startup, teardown, multi_instance);
	bool dynamic = state == CPUHP_AP_ONLINE_DYN;
	int assigned = ret;
	if (ret < 0)
		goto out;
	// A prepare-range request returns its number and calls nothing.
	if (state == CPUHP_BP_PREPARE_DYN)
		goto out;
	ret = 0;
	if (!invoke || !startup)
		goto out;

	unsigned int cpu;
	for_each_present_cpu(cpu) {
		if (record_of(cpu)->state < assigned)
			continue;
		ret = issue_one(cpu, assigned, true, nullptr);
		if (ret) {
			if (teardown)
				rollback_install(cpu, assigned, nullptr);
			store_callbacks(assigned, nullptr, nullptr, nullptr, false);
			goto out;
		}
	}
out:
	mutex_unlock(&cpuhp_state_mutex);
	if (!ret && dynamic)
		return assigned;
	return ret;
}

int __cpuhp_setup_state(enum cpuhp_state state, const char *name, bool invoke,
                        int (*startup)(unsigned int cpu), int (*teardown)(unsigned int cpu),
                        bool multi_instance)
{
	cpus_read_lock();
	int ret = __cpuhp_setup_state_cpuslocked(state, name, invoke, startup, teardown,
	                                         multi_instance);
	cpus_read_unlock();
	return ret;
}

void __cpuhp_remove_state_cpuslocked(enum cpuhp_state state, bool invoke)
{
	BUG_ON(!state_valid(state));
	cpu_hotplug_assert_held();

	struct cpuhp_state_step *step = get_step(state);
	mutex_lock(&cpuhp_state_mutex);
	if (step->multi && !hash_chain_empty(&step->instances)) {
		WARN(1, "Error: Removing state %d which has instances left.\n", state);
	} else if (invoke && step->teardown.single) {
		unsigned int cpu;
		for_each_present_cpu(cpu)
			if (record_of(cpu)->state >= (int)state)
				issue_one(cpu, state, false, nullptr);
	}
	store_callbacks(state, nullptr, nullptr, nullptr, false);
	mutex_unlock(&cpuhp_state_mutex);
}

void __cpuhp_remove_state(enum cpuhp_state state, bool invoke)
{
	cpus_read_lock();
	__cpuhp_remove_state_cpuslocked(state, invoke);
	cpus_read_unlock();
}

int cpuhp_state_add_instance_held(enum cpuhp_state state, struct hash_chain_node *node,
                                  bool invoke)
{
	cpu_hotplug_assert_held();
	return add_instance_locked(state, node, invoke);
}

int __cpuhp_state_add_instance(enum cpuhp_state state, struct hash_chain_node *node, bool invoke)
{
	cpus_read_lock();
	int ret = add_instance_locked(state, node, invoke);
	cpus_read_unlock();
	return ret;
}

int __cpuhp_state_remove_instance(enum cpuhp_state state, struct hash_chain_node *node,
                                  bool invoke)
{
	struct cpuhp_state_step *step = get_step(state);
	if (!step->multi)
		return -EINVAL;

	cpus_read_lock();
	mutex_lock(&cpuhp_state_mutex);
	if (invoke && step->teardown.multi) {
		unsigned int cpu;
		for_each_present_cpu(cpu)
			if (record_of(cpu)->state >= (int)state)
				issue_one(cpu, state, false, node);
	}
	hash_chain_del(node);
	mutex_unlock(&cpuhp_state_mutex);
	cpus_read_unlock();
	return 0;
}

// ---- Queries and fault injection ----

int cpuhp_cpu_state(unsigned int cpu) { return READ_ONCE(record_of(cpu)->state); }
struct task_struct *cpuhp_cpu_thread(unsigned int cpu) { return record_of(cpu)->thread; }

const char *cpuhp_state_name(int state)
{
	return state >= 0 && state < kNrStates ? get_step(state)->name : nullptr;
}

int cpuhp_set_fail(unsigned int cpu, int state)
{
	if (state == -1) {
		record_of(cpu)->fail = -1;
		return 0;
	}
	if (state < CPUHP_OFFLINE || state > CPUHP_ONLINE || is_atomic_state(state))
		return -EINVAL;

	mutex_lock(&cpuhp_state_mutex);
	struct cpuhp_state_step *step = get_step(state);
	int ret = step->startup.single || step->teardown.single ? 0 : -EINVAL;
	mutex_unlock(&cpuhp_state_mutex);
	if (!ret)
		record_of(cpu)->fail = state;
	return ret;
}

// ---- Suspend ----

int cpus_offline_secondary(int primary)
{
	int ret = 0;

	cpu_maps_update_lock();
	if (!cpu_online((unsigned int)primary))
		primary = (int)cpumask_first(cpu_online_mask);
	cpumask_clear(cpus_frozen_mask);

	printk(KERN_INFO "Disabling non-boot CPUs ...\n");
	unsigned int cpu;
	for_each_online_cpu(cpu) {
		if ((int)cpu == primary)
			continue;
		ret = cpu_down_locked(cpu, true, CPUHP_OFFLINE);
		if (ret) {
			printk(KERN_ERR "Error taking CPU%d down: %d\n", cpu, ret);
			break;
		}
		cpumask_set_cpu(cpu, cpus_frozen_mask);
	}
	if (!ret)
		BUG_ON(num_online_cpus() > 1);
	else
		printk(KERN_ERR "Non-boot CPUs are not disabled\n");

	// Nobody brings CPUs back until resume does.
	cpu_hotplug_disable_count++;
	cpu_maps_update_unlock();
	return ret;
}

void cpus_online_frozen(void)
{
	cpu_maps_update_lock();
	if (WARN_ONCE(!cpu_hotplug_disable_count, "Unbalanced cpu hotplug enable\n"))
		;
	else
		cpu_hotplug_disable_count--;
	if (!cpus_frozen_mask || cpumask_empty(cpus_frozen_mask))
		goto out;

	printk(KERN_INFO "Enabling non-boot CPUs ...\n");
	unsigned int cpu;
	for_each_cpu(cpu, cpus_frozen_mask) {
		int err = cpu_up_locked(cpu, true, CPUHP_ONLINE);
		if (!err)
			printk(KERN_INFO "CPU%d is up\n", cpu);
		else
			printk(KERN_WARNING "Error taking CPU%d up: %d\n", cpu, err);
	}
	cpumask_clear(cpus_frozen_mask);
out:
	cpu_maps_update_unlock();
}

// ---- Boot ----

void cpuhp_mark_boot_cpu(void)
{
	unsigned int cpu = smp_processor_id();
	set_cpu_online(cpu, true);
	set_cpu_active(cpu, true);
	set_cpu_present(cpu, true);
	set_cpu_possible(cpu, true);
	boot_cpu = cpu;
}

void cpuhp_boot_cpu_state_setup(void)
{
	// The CPUs are described by now: every possible CPU's record is ready.
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		init_completion(&record_of(cpu)->climb_done);
		init_completion(&record_of(cpu)->descent_done);
	}
	record_of(smp_processor_id())->state = CPUHP_ONLINE;
	cpu_death_state_online(smp_processor_id());
}

void cpuhp_threads_setup(void)
{
	BUG_ON(smpboot_register_percpu_thread(&cpuhp_threads_set));
	kthread_unpark(record_of(smp_processor_id())->thread);
}

}
