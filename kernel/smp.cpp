// Cross-CPU function calls: a caller queues a call record on each target
// CPU's lock-free queue and raises the call message (one IPI per target
// whose queue was empty: a message already pending finds the new record);
// the target runs the queued functions in interrupt context, in submission
// order. A synchronous record is released only after its function returned;
// an asynchronous one before it runs, so that the sender may reuse it.
// Also here: the boot values that bound the CPU numbers ("maxcpus",
// "nosmp", "nr_cpus") and the start of the secondary CPUs by the first
// kernel thread.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/printk.h>
#include <zorva/kstrtox.h>
#include <zorva/panic.h>
#include <zorva/start.h>
#include <zorva/smp.h>
#include <zorva/llist.h>
#include <zorva/irq_work.h>
#include <zorva/cpumask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/irqflags.h>
#include <zorva/percpu.h>
#include <zorva/sched.h>
#include <zorva/topology.h>
#include <zorva/mmzone.h>
#include <zorva/find_bit.h>
#include <zorva/kallsyms.h>
#include <zorva/completion.h>
#include <zorva/workqueue.h>
#include <asm/smp.h>
#include <asm/sysreg.h>

namespace {

struct call_function_data {
	struct call_single_data __percpu *csd;
	cpumask_var_t cpumask;		// the targets of the current multi-call
	cpumask_var_t cpumask_ipi;	// the targets whose queue was empty
};

DEFINE_PER_CPU_SHARED_ALIGNED(struct call_function_data, cfd_data);
DEFINE_PER_CPU_SHARED_ALIGNED(struct llist_head, call_single_queue);
// The record of asynchronous single calls made with smp_call_function_single.
DEFINE_PER_CPU_SHARED_ALIGNED(struct call_single_data, csd_data);

bool irqs_off() { return arch_irqs_disabled(); }

u32 csd_flags(const struct call_single_data *csd)
{
	return __atomic_load_n(&csd->flags, __ATOMIC_ACQUIRE);
}

void csd_lock_wait(struct call_single_data *csd)
{
	while (csd_flags(csd) & CSD_FLAG_LOCK)
		cpu_relax();
}

void csd_lock(struct call_single_data *csd)
{
	csd_lock_wait(csd);
	csd->flags |= CSD_FLAG_LOCK;
	// The record's other fields are written after it is owned.
	smp_mb();
}

void csd_unlock(struct call_single_data *csd)
{
	u32 flags = csd->flags;
	WARN_ON(!(flags & CSD_FLAG_LOCK));
	__atomic_store_n(&csd->flags, flags & ~CSD_FLAG_LOCK, __ATOMIC_RELEASE);
}

void run_with_irqs_off(smp_call_func_t func, void *info)
{
	unsigned long flags;
	local_irq_save(flags);
	func(info);
	local_irq_restore(flags);
}

// Runs `func` at once on this CPU, or queues `csd` on `cpu` and interrupts
// it when its queue was empty.
int generic_exec_single(int cpu, struct call_single_data *csd, smp_call_func_t func, void *info)
{
	if (cpu == (int)smp_processor_id()) {
		unsigned long flags;
		local_irq_save(flags);
		func(info);
		csd_unlock(csd);
		local_irq_restore(flags);
		return 0;
	}
	if ((unsigned int)cpu >= nr_cpu_ids || !cpu_online((unsigned int)cpu)) {
		csd_unlock(csd);
		return -ENXIO;
	}
	csd->func = func;
	csd->info = info;
	if (llist_add(&csd->llist, &per_cpu(call_single_queue, cpu)))
		arm64_send_call_single_ipi((unsigned int)cpu);
	return 0;
}

// Runs this CPU's queued calls in submission order. `warn_cpu_offline`:
// calls that reach a CPU no longer online are reported (once), except
// when the CPU flushes its queue on its way down.
void flush_call_queue(bool warn_cpu_offline)
{
	static bool warned;

	WARN_ON(!irqs_off());
	struct llist_node *entry = llist_del_all(this_cpu_ptr(&call_single_queue));
	entry = llist_reverse_order(entry);

	if (warn_cpu_offline && !warned && entry && !cpu_online(smp_processor_id())) {
		warned = true;
		WARN(1, "IPI on offline CPU %d\n", smp_processor_id());
		for (struct llist_node *n = entry; n; n = n->next)
			printk(KERN_WARNING "smp: IPI callback %pS sent to offline CPU\n",
			       (void *)llist_entry(n, struct call_single_data, llist)->func);
	}

	while (entry) {
		struct call_single_data *csd = llist_entry(entry, struct call_single_data, llist);
		// Read before the record may be reused by its sender.
		entry = entry->next;
		smp_call_func_t func = csd->func;
		void *info = csd->info;
		if (csd->flags & CSD_FLAG_SYNCHRONOUS) {
			func(info);
			csd_unlock(csd);
		} else {
			csd_unlock(csd);
			func(info);
		}
	}

	// IRQ work other CPUs queued here rides on the same message.
	irq_work_run();
}

void do_nothing(void *) {}

// A function run in process context on a CPU, through the system
// workqueue's worker bound there.
struct call_on_cpu {
	struct work_item work;
	struct completion done;
	int (*func)(void *);
	void *data;
	int ret;
};

void call_on_cpu_work(struct work_item *work)
{
	auto *call = container_of(work, struct call_on_cpu, work);
	call->ret = call->func(call->data);
	complete(&call->done);
}

// ---- Boot values ----

int nosmp_option(char *)
{
	setup_max_cpus = 0;
	return 0;
}

int maxcpus_option(char *str)
{
	int n;
	if (!str || !get_option(&str, &n) || n < 0)
		return -EINVAL;
	setup_max_cpus = (unsigned int)n;
	return 0;
}

int nr_cpus_option(char *str)
{
	int n;
	if (!str || !get_option(&str, &n))
		return -EINVAL;
	if (n > 0 && (unsigned int)n < nr_cpu_ids)
		nr_cpu_ids = (unsigned int)n;
	return 0;
}

} // namespace

early_param("nosmp", nosmp_option);
early_param("maxcpus", maxcpus_option);
early_param("nr_cpus", nr_cpus_option);

extern "C" {

unsigned int setup_max_cpus = CONFIG_NR_CPUS;

void smp_count_cpu_ids(void)
{
	nr_cpu_ids = (unsigned int)find_last_bit(cpumask_bits(cpu_possible_mask), CONFIG_NR_CPUS) + 1;
}

// ---- CPU hot-plug callbacks ----

int smpcfd_prepare_cpu(unsigned int cpu)
{
	struct call_function_data *cfd = &per_cpu(cfd_data, cpu);
	int node = cpu_to_node((int)cpu);

	if (!zalloc_cpumask_var_node(&cfd->cpumask, GFP_KERNEL, node))
		return -ENOMEM;
	if (!zalloc_cpumask_var_node(&cfd->cpumask_ipi, GFP_KERNEL, node)) {
		free_cpumask_var(cfd->cpumask);
		return -ENOMEM;
	}
	cfd->csd = alloc_percpu(struct call_single_data);
	if (!cfd->csd) {
		free_cpumask_var(cfd->cpumask);
		free_cpumask_var(cfd->cpumask_ipi);
		return -ENOMEM;
	}
	return 0;
}

int smpcfd_dead_cpu(unsigned int cpu)
{
	struct call_function_data *cfd = &per_cpu(cfd_data, cpu);
	free_cpumask_var(cfd->cpumask);
	free_cpumask_var(cfd->cpumask_ipi);
	free_percpu(cfd->csd);
	cfd->csd = nullptr;
	return 0;
}

// The dying CPU runs what was queued for it before it goes.
int smpcfd_dying_cpu(unsigned int cpu)
{
	flush_call_queue(false);
	return 0;
}

void smp_call_queue_setup(void)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		init_llist_head(&per_cpu(call_single_queue, cpu));
	smpcfd_prepare_cpu(smp_processor_id());
}

// ---- Calls ----

void smp_call_queue_run(void)
{
	flush_call_queue(true);
}

int smp_call_function_single(int cpu, smp_call_func_t func, void *info, int wait)
{
	struct call_single_data stack_csd = {};
	stack_csd.flags = CSD_FLAG_LOCK | CSD_FLAG_SYNCHRONOUS;
	struct call_single_data *csd = &stack_csd;

	preempt_disable();
	unsigned int this_cpu = smp_processor_id();
	// Waiting with interrupts off can deadlock against a CPU that waits
	// for this one.
	WARN_ON_ONCE(cpu_online(this_cpu) && irqs_off() && !oops_in_progress);

	if (!wait) {
		csd = this_cpu_ptr(&csd_data);
		csd_lock(csd);
	}
	int err = generic_exec_single(cpu, csd, func, info);
	if (wait)
		csd_lock_wait(csd);
	preempt_enable();
	return err;
}

int smp_call_function_single_async(int cpu, struct call_single_data *csd)
{
	preempt_disable();
	if (WARN_ON_ONCE(csd_flags(csd) & CSD_FLAG_LOCK))
		csd_lock_wait(csd);
	csd->flags = CSD_FLAG_LOCK;
	smp_wmb();
	int err = generic_exec_single(cpu, csd, csd->func, csd->info);
	preempt_enable();
	return err;
}

void smp_call_function_many(const struct cpumask *mask, smp_call_func_t func, void *info,
                            bool wait)
{
	unsigned int this_cpu = smp_processor_id();
	WARN_ON_ONCE(cpu_online(this_cpu) && irqs_off() && !oops_in_progress && !boot_irqs_off);

	unsigned int cpu = cpumask_next_and(-1, mask, cpu_online_mask);
	if (cpu == this_cpu)
		cpu = cpumask_next_and((int)cpu, mask, cpu_online_mask);
	if (cpu >= nr_cpu_ids)
		return;
	unsigned int next_cpu = cpumask_next_and((int)cpu, mask, cpu_online_mask);
	if (next_cpu == this_cpu)
		next_cpu = cpumask_next_and((int)next_cpu, mask, cpu_online_mask);
	if (next_cpu >= nr_cpu_ids) {
		smp_call_function_single((int)cpu, func, info, wait);
		return;
	}

	struct call_function_data *cfd = this_cpu_ptr(&cfd_data);
	cpumask_and(cfd->cpumask, mask, cpu_online_mask);
	cpumask_clear_cpu(this_cpu, cfd->cpumask);
	// The mask may have changed meanwhile.
	if (cpumask_empty(cfd->cpumask))
		return;

	cpumask_clear(cfd->cpumask_ipi);
	for_each_cpu(cpu, cfd->cpumask) {
		struct call_single_data *csd = per_cpu_ptr(cfd->csd, cpu);
		csd_lock(csd);
		if (wait)
			csd->flags |= CSD_FLAG_SYNCHRONOUS;
		csd->func = func;
		csd->info = info;
		if (llist_add(&csd->llist, &per_cpu(call_single_queue, cpu)))
			cpumask_set_cpu(cpu, cfd->cpumask_ipi);
	}
	arm64_send_call_ipi_mask(cfd->cpumask_ipi);

	if (wait) {
		for_each_cpu(cpu, cfd->cpumask)
			csd_lock_wait(per_cpu_ptr(cfd->csd, cpu));
	}
}

int smp_call_function(smp_call_func_t func, void *info, int wait)
{
	preempt_disable();
	smp_call_function_many(cpu_online_mask, func, info, wait);
	preempt_enable();
	return 0;
}

int on_each_cpu(smp_call_func_t func, void *info, int wait)
{
	preempt_disable();
	smp_call_function_many(cpu_online_mask, func, info, wait);
	run_with_irqs_off(func, info);
	preempt_enable();
	return 0;
}

void on_each_cpu_mask(const struct cpumask *mask, smp_call_func_t func, void *info, bool wait)
{
	preempt_disable();
	smp_call_function_many(mask, func, info, wait);
	if (cpumask_test_cpu(smp_processor_id(), mask))
		run_with_irqs_off(func, info);
	preempt_enable();
}

void on_each_cpu_cond(bool (*cond)(int cpu, void *info), smp_call_func_t func, void *info,
                      bool wait, gfp_t gfp)
{
	cpumask_var_t cpus;
	unsigned int cpu;

	if (zalloc_cpumask_var(&cpus, gfp | __GFP_NOWARN)) {
		preempt_disable();
		for_each_online_cpu(cpu)
			if (cond((int)cpu, info))
				cpumask_set_cpu(cpu, cpus);
		on_each_cpu_mask(cpus, func, info, wait);
		preempt_enable();
		free_cpumask_var(cpus);
		return;
	}
	// No mask: one CPU after the other. Slow, but it works.
	preempt_disable();
	for_each_online_cpu(cpu)
		if (cond((int)cpu, info))
			WARN_ON_ONCE(smp_call_function_single((int)cpu, func, info, wait));
	preempt_enable();
}

int smp_call_function_any(const struct cpumask *mask, smp_call_func_t func, void *info, int wait)
{
	preempt_disable();
	unsigned int cpu = smp_processor_id();
	if (!cpumask_test_cpu(cpu, mask)) {
		// Near this CPU first: an online CPU of the mask on its node.
		const struct cpumask *nodemask = cpumask_of_node(cpu_to_node((int)cpu));
		for (cpu = cpumask_next_and(-1, nodemask, mask); cpu < nr_cpu_ids;
		     cpu = cpumask_next_and((int)cpu, nodemask, mask))
			if (cpu_online(cpu))
				break;
		if (cpu >= nr_cpu_ids)
			cpu = cpumask_next_and(-1, mask, cpu_online_mask);
	}
	int ret = smp_call_function_single((int)cpu, func, info, wait);
	preempt_enable();
	return ret;
}

void kick_all_cpus_sync(void)
{
	// Everything written before is visible to the CPUs once they ran the
	// empty call.
	smp_mb();
	smp_call_function(do_nothing, nullptr, 1);
}

int smp_call_on_cpu(unsigned int cpu, int (*func)(void *), void *data, bool phys)
{
	// `phys` asks a hypervisor to hold the virtual CPU on one physical
	// CPU: nothing to do on this platform.
	if (cpu >= nr_cpu_ids || !cpu_online(cpu))
		return -ENXIO;

	struct call_on_cpu call;
	call.func = func;
	call.data = data;
	call.ret = 0;
	init_completion(&call.done);
	INIT_WORK(&call.work, call_on_cpu_work);
	// A workqueue that takes no work (none exists yet) runs nothing.
	if (!queue_work_on((int)cpu, system_wq, &call.work))
		return -EBUSY;
	wait_for_completion(&call.done);
	return call.ret;
}

void wake_up_all_idle_cpus(void)
{
	preempt_disable();
	unsigned int cpu;
	for_each_online_cpu(cpu) {
		if (cpu != smp_processor_id())
			sched_wake_if_idle((int)cpu);
	}
	preempt_enable();
}

// ---- Start of the secondary CPUs (the first kernel thread) ----

void smp_bring_up_cpus(unsigned int max_cpus)
{
	idle_threads_fork();
	cpuhp_threads_setup();

	printk(KERN_INFO "smp: Bringing up secondary CPUs ...\n");
	unsigned int cpu;
	for_each_present_cpu(cpu) {
		if (num_online_cpus() >= max_cpus)
			break;
		if (!cpu_online(cpu))
			cpu_up(cpu);
	}

	unsigned int nodes = nr_online_nodes, cpus = num_online_cpus();
	printk(KERN_INFO "smp: Brought up %u node%s, %u CPU%s\n", nodes, nodes > 1 ? "s" : "", cpus,
	       cpus > 1 ? "s" : "");
	arm64_smp_cpus_done(max_cpus);
}

}

