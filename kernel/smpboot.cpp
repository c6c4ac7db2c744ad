// Per-CPU hot-plug threads: sets of threads with one bound thread per CPU,
// created parked when a CPU is prepared, unparked when it comes online,
// parked again when it goes down and reused when it comes back; the common
// thread loop that dispatches to a set's callbacks; the idle task handed to
// a starting CPU; and the death state word of each CPU.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/list.h>
#include <zorva/mutex.h>
#include <zorva/slab.h>
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/kthread.h>
#include <zorva/topology.h>
#include <zorva/cpumask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/smpboot.h>
#include <zorva/percpu.h>
#include <zorva/jiffies.h>
#include <zorva/delay.h>
#include <asm/sysreg.h>

namespace {

enum thread_status { HP_THREAD_NONE = 0, HP_THREAD_ACTIVE = 1, HP_THREAD_PARKED = 2 };

struct percpu_thread_data {
	unsigned int cpu;
	int status;
	struct percpu_thread_set *set;
};

LIST_HEAD(thread_sets);
DEFINE_MUTEX(smpboot_threads_lock);

// Every CPU starts as after a death that was seen: ready to be started.
DEFINE_PER_CPU(int, cpu_death_state) = CPU_DEATH_POST_DEAD;

struct task_struct *&thread_of(struct percpu_thread_set *set, unsigned int cpu)
{
	return *per_cpu_ptr(set->store, cpu);
}

// The body of every per-CPU thread: stop, park, set-up, resumption after a
// park, or a run of the set's work function when it has work.
int percpu_thread_loop(void *data)
{
	auto *td = (struct percpu_thread_data *)data;
	struct percpu_thread_set *set = td->set;

	for (;;) {
		set_current_state(TASK_INTERRUPTIBLE);
		preempt_disable();
		if (kthread_should_stop()) {
			__set_current_state(TASK_RUNNING);
			preempt_enable();
			if (set->cleanup_fn && td->status != HP_THREAD_NONE)
				set->cleanup_fn(td->cpu, cpu_online(td->cpu));
			kfree(td);
			return 0;
		}
		if (kthread_should_park()) {
			__set_current_state(TASK_RUNNING);
			preempt_enable();
			if (set->park_fn && td->status == HP_THREAD_ACTIVE) {
				BUG_ON(td->cpu != smp_processor_id());
				set->park_fn(td->cpu);
				td->status = HP_THREAD_PARKED;
			}
			kthread_parkme();
			continue;
		}

		BUG_ON(td->cpu != smp_processor_id());

		if (td->status == HP_THREAD_NONE || td->status == HP_THREAD_PARKED) {
			__set_current_state(TASK_RUNNING);
			preempt_enable();
			void (*fn)(unsigned int) =
				td->status == HP_THREAD_NONE ? set->setup_fn : set->unpark_fn;
			if (fn)
				fn(td->cpu);
			td->status = HP_THREAD_ACTIVE;
			continue;
		}

		if (!set->has_work_fn(td->cpu)) {
			preempt_enable_no_resched();
			schedule();
		} else {
			__set_current_state(TASK_RUNNING);
			preempt_enable();
			set->run_fn(td->cpu);
		}
	}
}

int thread_create(struct percpu_thread_set *set, unsigned int cpu)
{
	if (thread_of(set, cpu))
		return 0;

	auto *td = (struct percpu_thread_data *)kzalloc_node(sizeof(struct percpu_thread_data),
	                                                      GFP_KERNEL, cpu_to_node((int)cpu));
	if (!td)
		return -ENOMEM;
	td->cpu = cpu;
	td->set = set;

	struct task_struct *tsk = kthread_create_bound(percpu_thread_loop, td, cpu, set->name_format);
	if (IS_ERR(tsk)) {
		kfree(td);
		return (int)PTR_ERR(tsk);
	}
	// Parked at once: it runs its loop on its CPU only once unparked.
	kthread_park(tsk);
	get_task_struct(tsk);
	thread_of(set, cpu) = tsk;
	if (set->create_fn) {
		if (!sched_wait_task_inactive(tsk, TASK_PARKED))
			WARN_ON(1);
		else
			set->create_fn(cpu);
	}
	return 0;
}

void thread_unpark(struct percpu_thread_set *set, unsigned int cpu)
{
	if (!set->parks_itself)
		kthread_unpark(thread_of(set, cpu));
}

void thread_park(struct percpu_thread_set *set, unsigned int cpu)
{
	struct task_struct *tsk = thread_of(set, cpu);
	if (tsk && !set->parks_itself)
		kthread_park(tsk);
}

void destroy_threads(struct percpu_thread_set *set)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		struct task_struct *tsk = thread_of(set, cpu);
		if (!tsk)
			continue;
		kthread_stop(tsk);
		put_task_struct(tsk);
		thread_of(set, cpu) = nullptr;
	}
}

int death_state_xchg(unsigned int cpu, int value)
{
	return __atomic_exchange_n(&per_cpu(cpu_death_state, cpu), value, __ATOMIC_SEQ_CST);
}

bool death_state_cmpxchg(unsigned int cpu, int *expected, int value)
{
	return __atomic_compare_exchange_n(&per_cpu(cpu_death_state, cpu), expected, value, false,
	                                   __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

} // namespace

extern "C" {

// ---- Hot-plug callbacks ----

int smpboot_threads_create_for_cpu(unsigned int cpu)
{
	int ret = 0;
	mutex_lock(&smpboot_threads_lock);
	struct percpu_thread_set *set;
	list_for_each_entry(set, &thread_sets, list) {
		ret = thread_create(set, cpu);
		if (ret)
			break;
	}
	mutex_unlock(&smpboot_threads_lock);
	return ret;
}

int smpboot_threads_unpark_cpu(unsigned int cpu)
{
	mutex_lock(&smpboot_threads_lock);
	struct percpu_thread_set *set;
	list_for_each_entry(set, &thread_sets, list)
		if (cpumask_test_cpu(cpu, set->cpus))
			thread_unpark(set, cpu);
	mutex_unlock(&smpboot_threads_lock);
	return 0;
}

void smpboot_threads_park_cpu(unsigned int cpu)
{
	mutex_lock(&smpboot_threads_lock);
	struct percpu_thread_set *set;
	list_for_each_entry_reverse(set, &thread_sets, list)
		thread_park(set, cpu);
	mutex_unlock(&smpboot_threads_lock);
}

// ---- Registration ----

int smpboot_register_percpu_thread_cpumask(struct percpu_thread_set *set,
                                           const struct cpumask *mask)
{
	if (!alloc_cpumask_var(&set->cpus, GFP_KERNEL))
		return -ENOMEM;
	cpumask_copy(set->cpus, mask);

	int ret = 0;
	cpus_read_lock();
	mutex_lock(&smpboot_threads_lock);
	unsigned int cpu;
	for_each_online_cpu(cpu) {
		ret = thread_create(set, cpu);
		if (ret) {
			destroy_threads(set);
			free_cpumask_var(set->cpus);
			goto out;
		}
		if (cpumask_test_cpu(cpu, mask))
			thread_unpark(set, cpu);
	}
	list_add(&set->list, &thread_sets);
out:
	mutex_unlock(&smpboot_threads_lock);
	cpus_read_unlock();
	return ret;
}

int smpboot_register_percpu_thread(struct percpu_thread_set *set)
{
	return smpboot_register_percpu_thread_cpumask(set, cpu_possible_mask);
}

void smpboot_unregister_percpu_thread(struct percpu_thread_set *set)
{
	cpus_read_lock();
	mutex_lock(&smpboot_threads_lock);
	list_del(&set->list);
	destroy_threads(set);
	mutex_unlock(&smpboot_threads_lock);
	cpus_read_unlock();
	free_cpumask_var(set->cpus);
}

void smpboot_update_thread_cpumask(struct percpu_thread_set *set, const struct cpumask *new_mask)
{
	cpumask_var_t tmp;
	if (!alloc_cpumask_var(&tmp, GFP_KERNEL))
		return;

	mutex_lock(&smpboot_threads_lock);
	unsigned int cpu;
	// Threads that leave the mask park; those that join it unpark.
	cpumask_andnot(tmp, set->cpus, new_mask);
	for_each_cpu_and(cpu, tmp, cpu_online_mask)
		thread_park(set, cpu);
	cpumask_andnot(tmp, new_mask, set->cpus);
	for_each_cpu_and(cpu, tmp, cpu_online_mask)
		thread_unpark(set, cpu);
	cpumask_copy(set->cpus, new_mask);
	mutex_unlock(&smpboot_threads_lock);
	free_cpumask_var(tmp);
}

// ---- Idle tasks ----

struct task_struct *smpboot_idle_task_get(unsigned int cpu)
{
	struct task_struct *tsk = per_cpu(idle_threads, cpu);
	if (!tsk)
		return (struct task_struct *)ERR_PTR(-ENOMEM);
	sched_init_idle_task(tsk, (int)cpu);
	return tsk;
}

// ---- Death state ----

int cpu_death_state_get(unsigned int cpu)
{
	return __atomic_load_n(&per_cpu(cpu_death_state, cpu), __ATOMIC_SEQ_CST);
}

int cpu_death_prepare_up(unsigned int cpu)
{
	switch (cpu_death_state_get(cpu)) {
	case CPU_DEATH_POST_DEAD:
		// The last death was seen: start afresh.
		__atomic_store_n(&per_cpu(cpu_death_state, cpu), CPU_DEATH_UP_PREPARE, __ATOMIC_SEQ_CST);
		return 0;
	case CPU_DEATH_DEAD_FROZEN:
		// It timed out but completed: the caller may go on.
		return -EBUSY;
	case CPU_DEATH_BROKEN:
		// It never completed: the CPU may still be running.
		return -EAGAIN;
	default:
		return -EIO;
	}
}

void cpu_death_state_online(unsigned int cpu)
{
	death_state_xchg(cpu, CPU_DEATH_ONLINE);
}

bool smpboot_wait_cpu_dead(unsigned int cpu, int seconds)
{
	long budget = (long)seconds * HZ;
	unsigned long sleep = 1;

	if (cpu_death_state_get(cpu) != CPU_DEATH_DEAD) {
		udelay(5);
		while (cpu_death_state_get(cpu) != CPU_DEATH_DEAD) {
			set_current_state(TASK_UNINTERRUPTIBLE);
			schedule_timeout((long)sleep);
			budget -= (long)sleep;
			if (budget <= 0)
				break;
			sleep = DIV_ROUND_UP(sleep * 11, 10);
		}
	}

	for (;;) {
		int state = cpu_death_state_get(cpu);
		if (state == CPU_DEATH_DEAD) {
			smp_mb();
			__atomic_store_n(&per_cpu(cpu_death_state, cpu), CPU_DEATH_POST_DEAD,
			                 __ATOMIC_SEQ_CST);
			return true;
		}
		// Too late: the CPU is marked broken (retried if it changed).
		if (death_state_cmpxchg(cpu, &state, CPU_DEATH_BROKEN))
			return false;
	}
}

bool cpu_death_report(void)
{
	unsigned int cpu = smp_processor_id();
	int state = cpu_death_state_get(cpu);
	for (;;) {
		int next = state == CPU_DEATH_BROKEN ? CPU_DEATH_DEAD_FROZEN : CPU_DEATH_DEAD;
		if (death_state_cmpxchg(cpu, &state, next))
			return next == CPU_DEATH_DEAD;
	}
}

}
