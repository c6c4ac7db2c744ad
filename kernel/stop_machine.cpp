// CPU stoppers and stop-machine. Every CPU has a stopper: a per-CPU thread
// "migration/%u" in the stop scheduling class that runs queued stop works
// one by one with preemption off. On it: a function on one CPU, on two CPUs
// at once (the lower CPU's stopper locked first, and never while a
// multi-CPU stop is being queued, so the two cannot queue in opposite
// orders), on a set of CPUs, and stop-machine, where every online CPU steps
// through prepare, interrupts off, run and exit together.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/string.h>
#include <zorva/spinlock.h>
#include <zorva/mutex.h>
#include <zorva/completion.h>
#include <zorva/sched.h>
#include <zorva/kthread.h>
#include <zorva/cpumask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/smpboot.h>
#include <zorva/stop_machine.h>
#include <zorva/nmi.h>
#include <zorva/irqflags.h>
#include <zorva/percpu.h>
#include <asm/sysreg.h>

struct cpu_stop_done {
	int nr_todo;		// works still to finish (atomic)
	int ret;		// a non-zero result of one of them
	struct completion completion;
};

namespace {

struct cpu_stopper {
	struct task_struct *thread;
	raw_spinlock_t lock;
	bool enabled;
	struct list_head works;
	struct cpu_stop_work stop_work;	// used by multi-CPU queueing
};

DEFINE_PER_CPU(struct cpu_stopper, cpu_stopper);
bool stop_machine_initialized;
DEFINE_MUTEX(stop_cpus_mutex);
bool stop_cpus_in_progress;

enum multi_stop_state {
	MULTI_STOP_NONE,
	MULTI_STOP_PREPARE,
	MULTI_STOP_DISABLE_IRQ,
	MULTI_STOP_RUN,
	MULTI_STOP_EXIT,
};

struct multi_stop_data {
	cpu_stop_fn_t fn;
	void *data;
	unsigned int num_threads;
	const struct cpumask *active_cpus;	// null: the first online CPU
	int state;
	int thread_ack;				// atomic
};

void init_done(struct cpu_stop_done *done, int nr_todo)
{
	memset(done, 0, sizeof(*done));
	done->nr_todo = nr_todo;
	init_completion(&done->completion);
}

void signal_done(struct cpu_stop_done *done)
{
	if (__atomic_sub_fetch(&done->nr_todo, 1, __ATOMIC_SEQ_CST) == 0)
		complete(&done->completion);
}

void queue_locked(struct cpu_stopper *stopper, struct cpu_stop_work *work,
                  struct wake_q_head *wakeq) __must_hold(&stopper->lock)
{
	list_add_tail(&work->list, &stopper->works);
	wake_q_append(wakeq, stopper->thread);
}

// Queues a work; a disabled stopper drops it and counts it done.
bool queue_work(unsigned int cpu, struct cpu_stop_work *work)
{
	struct cpu_stopper *stopper = &per_cpu(cpu_stopper, cpu);
	DEFINE_WAKE_Q(wakeq);
	unsigned long flags;

	preempt_disable();
	raw_spin_lock_irqsave(&stopper->lock, flags);
	bool enabled = stopper->enabled;
	if (enabled)
		queue_locked(stopper, work, &wakeq);
	else if (work->done)
		signal_done(work->done);
	raw_spin_unlock_irqrestore(&stopper->lock, flags);
	wake_q_wake_all(&wakeq);
	preempt_enable();
	return enabled;
}

void set_state(struct multi_stop_data *msdata, int newstate)
{
	// Everyone acknowledges the new state before it moves on.
	__atomic_store_n(&msdata->thread_ack, (int)msdata->num_threads, __ATOMIC_SEQ_CST);
	smp_wmb();
	WRITE_ONCE(msdata->state, newstate);
}

// The last CPU to acknowledge moves everyone on.
void ack_state(struct multi_stop_data *msdata)
{
	if (__atomic_sub_fetch(&msdata->thread_ack, 1, __ATOMIC_SEQ_CST) == 0)
		set_state(msdata, msdata->state + 1);
}

int multi_cpu_stop(void *data)
{
	auto *msdata = (struct multi_stop_data *)data;
	int curstate = MULTI_STOP_NONE;
	unsigned int cpu = smp_processor_id();
	int err = 0;
	unsigned long flags = arch_local_save_flags();

	bool is_active = msdata->active_cpus ? cpumask_test_cpu(cpu, msdata->active_cpus)
	                                     : cpu == cpumask_first(cpu_online_mask);
	do {
		cpu_relax();
		int newstate = READ_ONCE(msdata->state);
		if (newstate != curstate) {
			curstate = newstate;
			switch (curstate) {
			case MULTI_STOP_DISABLE_IRQ:
				local_irq_disable();
				break;
			case MULTI_STOP_RUN:
				if (is_active)
					err = msdata->fn(msdata->data);
				break;
			default:
				break;
			}
			ack_state(msdata);
		} else if (curstate > MULTI_STOP_PREPARE) {
			touch_nmi_watchdog();
		}
	} while (curstate != MULTI_STOP_EXIT);

	local_irq_restore(flags);
	return err;
}

// Both works or none, the lower CPU first; never while a multi-CPU stop is
// being queued (that could queue on the two CPUs in the other order).
int queue_two_works(unsigned int cpu1, struct cpu_stop_work *work1, unsigned int cpu2,
                    struct cpu_stop_work *work2) __no_lock_analysis
{
	struct cpu_stopper *stopper1 = &per_cpu(cpu_stopper, cpu1);
	struct cpu_stopper *stopper2 = &per_cpu(cpu_stopper, cpu2);
	DEFINE_WAKE_Q(wakeq);
	int err;

	for (;;) {
		raw_spin_lock_irq(&stopper1->lock);
		raw_spin_lock(&stopper2->lock);
		err = -ENOENT;
		if (stopper1->enabled && stopper2->enabled) {
			err = READ_ONCE(stop_cpus_in_progress) ? -EDEADLK : 0;
			if (!err) {
				queue_locked(stopper1, work1, &wakeq);
				queue_locked(stopper2, work2, &wakeq);
			}
		}
		raw_spin_unlock(&stopper2->lock);
		raw_spin_unlock_irq(&stopper1->lock);
		if (err != -EDEADLK)
			break;
		while (READ_ONCE(stop_cpus_in_progress))
			cpu_relax();
	}
	wake_q_wake_all(&wakeq);
	return err;
}

bool queue_stop_cpus_work(const struct cpumask *cpumask, cpu_stop_fn_t fn, void *arg,
                          struct cpu_stop_done *done)
{
	bool queued = false;
	unsigned int cpu;

	preempt_disable();
	WRITE_ONCE(stop_cpus_in_progress, true);
	for_each_cpu(cpu, cpumask) {
		struct cpu_stop_work *work = &per_cpu(cpu_stopper, cpu).stop_work;
		work->fn = fn;
		work->arg = arg;
		work->done = done;
		if (queue_work(cpu, work))
			queued = true;
	}
	WRITE_ONCE(stop_cpus_in_progress, false);
	preempt_enable();
	return queued;
}

int stop_cpus_locked(const struct cpumask *cpumask, cpu_stop_fn_t fn, void *arg)
{
	struct cpu_stop_done done;
	init_done(&done, (int)cpumask_weight(cpumask));
	if (!queue_stop_cpus_work(cpumask, fn, arg, &done))
		return -ENOENT;
	wait_for_completion(&done.completion);
	return done.ret;
}

// ---- The stopper threads ----

bool cpu_stop_should_run(unsigned int cpu)
{
	struct cpu_stopper *stopper = &per_cpu(cpu_stopper, cpu);
	unsigned long flags;
	raw_spin_lock_irqsave(&stopper->lock, flags);
	bool run = !list_empty(&stopper->works);
	raw_spin_unlock_irqrestore(&stopper->lock, flags);
	return run;
}

void cpu_stopper_thread(unsigned int cpu)
{
	struct cpu_stopper *stopper = &per_cpu(cpu_stopper, cpu);

	for (;;) {
		struct cpu_stop_work *work = nullptr;
		raw_spin_lock_irq(&stopper->lock);
		if (!list_empty(&stopper->works)) {
			work = list_first_entry(&stopper->works, struct cpu_stop_work, list);
			list_del_init(&work->list);
		}
		raw_spin_unlock_irq(&stopper->lock);
		if (!work)
			return;

		cpu_stop_fn_t fn = work->fn;
		void *arg = work->arg;
		struct cpu_stop_done *done = work->done;

		// Stop functions must not sleep.
		preempt_count_add(1);
		int ret = fn(arg);
		if (done) {
			if (ret)
				done->ret = ret;
			signal_done(done);
		}
		preempt_count_sub(1);
		WARN_ONCE(preempt_count(), "cpu_stop: %pf(%p) leaked preempt count\n", (void *)fn, arg);
	}
}

void cpu_stop_create(unsigned int cpu)
{
	sched_install_stop_task((int)cpu, per_cpu(cpu_stopper, cpu).thread);
}

void cpu_stop_park(unsigned int cpu)
{
	WARN_ON(!list_empty(&per_cpu(cpu_stopper, cpu).works));
}

struct percpu_thread_set cpu_stop_threads = {
	.store = &cpu_stopper.thread,
	.list = {},
	.has_work_fn = cpu_stop_should_run,
	.run_fn = cpu_stopper_thread,
	.create_fn = cpu_stop_create,
	.setup_fn = nullptr,
	.cleanup_fn = nullptr,
	.park_fn = cpu_stop_park,
	.unpark_fn = nullptr,
	.cpus = nullptr,
	.parks_itself = true,
	.name_format = "migration/%u",
};

} // namespace

extern "C" {

int cpu_stop_run_one(int cpu, cpu_stop_fn_t fn, void *arg)
{
	struct cpu_stop_done done;
	struct cpu_stop_work work = {{}, fn, arg, &done};

	init_done(&done, 1);
	if (!queue_work((unsigned int)cpu, &work))
		return -ENOENT;
	// The stopper of this CPU preempts the caller at once.
	cond_resched();
	wait_for_completion(&done.completion);
	return done.ret;
}

bool cpu_stop_run_one_nowait(int cpu, cpu_stop_fn_t fn, void *arg, struct cpu_stop_work *work)
{
	work->fn = fn;
	work->arg = arg;
	work->done = nullptr;
	return queue_work((unsigned int)cpu, work);
}

int cpu_stop_run_pair(unsigned int cpu1, unsigned int cpu2, cpu_stop_fn_t fn, void *arg)
{
	struct cpu_stop_done done;
	struct multi_stop_data msdata = {fn, arg, 2, cpumask_of(cpu1), MULTI_STOP_NONE, 0};
	struct cpu_stop_work work1 = {{}, multi_cpu_stop, &msdata, &done};
	struct cpu_stop_work work2 = work1;

	init_done(&done, 2);
	set_state(&msdata, MULTI_STOP_PREPARE);
	if (cpu1 > cpu2) {
		unsigned int t = cpu1;
		cpu1 = cpu2;
		cpu2 = t;
	}
	if (queue_two_works(cpu1, &work1, cpu2, &work2))
		return -ENOENT;
	wait_for_completion(&done.completion);
	return done.ret;
}

int stop_cpus(const struct cpumask *cpumask, cpu_stop_fn_t fn, void *arg)
{
	mutex_lock(&stop_cpus_mutex);
	int ret = stop_cpus_locked(cpumask, fn, arg);
	mutex_unlock(&stop_cpus_mutex);
	return ret;
}

int try_stop_cpus(const struct cpumask *cpumask, cpu_stop_fn_t fn, void *arg)
{
	if (!mutex_trylock(&stop_cpus_mutex))
		return -EAGAIN;
	int ret = stop_cpus_locked(cpumask, fn, arg);
	mutex_unlock(&stop_cpus_mutex);
	return ret;
}

int stop_machine_cpuslocked(cpu_stop_fn_t fn, void *data, const struct cpumask *cpus)
{
	struct multi_stop_data msdata = {fn, data, num_online_cpus(), cpus, MULTI_STOP_NONE, 0};

	cpu_hotplug_assert_held();
	if (!READ_ONCE(stop_machine_initialized)) {
		// Early boot: only this CPU runs.
		WARN_ON_ONCE(msdata.num_threads != 1);
		unsigned long flags;
		local_irq_save(flags);
		int ret = fn(data);
		local_irq_restore(flags);
		return ret;
	}
	set_state(&msdata, MULTI_STOP_PREPARE);
	return stop_cpus(cpu_online_mask, multi_cpu_stop, &msdata);
}

int stop_machine(cpu_stop_fn_t fn, void *data, const struct cpumask *cpus)
{
	cpus_read_lock();
	int ret = stop_machine_cpuslocked(fn, data, cpus);
	cpus_read_unlock();
	return ret;
}

int stop_machine_from_inactive_cpu(cpu_stop_fn_t fn, void *data, const struct cpumask *cpus)
{
	unsigned int active = cpumask_weight(cpu_active_mask);
	struct multi_stop_data msdata = {fn, data, active + 1, cpus, MULTI_STOP_NONE, 0};
	struct cpu_stop_done done;

	BUG_ON(cpu_active(raw_smp_processor_id()));
	// This CPU cannot sleep: it spins for the mutex and the completion.
	while (!mutex_trylock(&stop_cpus_mutex))
		cpu_relax();
	set_state(&msdata, MULTI_STOP_PREPARE);
	init_done(&done, (int)active);
	queue_stop_cpus_work(cpu_active_mask, multi_cpu_stop, &msdata, &done);
	int ret = multi_cpu_stop(&msdata);
	while (!completion_done(&done.completion))
		cpu_relax();
	mutex_unlock(&stop_cpus_mutex);
	return ret ? ret : done.ret;
}

void stop_machine_park(unsigned int cpu)
{
	struct cpu_stopper *stopper = &per_cpu(cpu_stopper, cpu);
	// The thread runs what is queued before it parks; nothing new comes.
	WRITE_ONCE(stopper->enabled, false);
	kthread_park(stopper->thread);
}

void cpu_stop_unpark_thread(unsigned int cpu)
{
	struct cpu_stopper *stopper = &per_cpu(cpu_stopper, cpu);
	WRITE_ONCE(stopper->enabled, true);
	kthread_unpark(stopper->thread);
}

int cpu_stop_init(void)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		struct cpu_stopper *stopper = &per_cpu(cpu_stopper, cpu);
		raw_spin_lock_init(&stopper->lock);
		INIT_LIST_HEAD(&stopper->works);
	}
	BUG_ON(smpboot_register_percpu_thread(&cpu_stop_threads));
	cpu_stop_unpark_thread(raw_smp_processor_id());
	WRITE_ONCE(stop_machine_initialized, true);
	return 0;
}

}

early_initcall(cpu_stop_init);
