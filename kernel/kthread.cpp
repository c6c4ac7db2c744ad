// Kernel threads: the creator thread "kthreadd" forks every kernel thread
// from its own clean context on request; each thread carries a control
// record with its stop and park requests; threads are bound to CPUs,
// stopped, parked and unparked.
#include <zorva/kthread.h>
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/signal.h>
#include <zorva/start.h>
#include <zorva/cpumask.h>
#include <zorva/nodemask.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/slab.h>
#include <zorva/bitops.h>
#include <zorva/spinlock.h>
#include <zorva/completion.h>
#include <zorva/topology.h>
#include <zorva/uaccess.h>
#include <zorva/fs_struct.h>
#include <zorva/cgroup.h>
#include <zorva/freezer.h>
#include <zorva/bug.h>
#include <zorva/mmzone.h>
#include <stdarg.h>

namespace {

// One creation request, owned by the requester until it is queued; then
// whichever side loses the exchange of `done` frees or completes it.
struct kthread_request {
	int (*thread_fn)(void *data);
	void *data;
	int node;
	struct task_struct *result;
	struct completion *done;
	struct list_head link;
};

// The control record of one kernel thread.
enum : unsigned long {
	KT_PER_CPU = 0,
	KT_SHOULD_STOP = 1,
	KT_SHOULD_PARK = 2,
	KT_PARKED = 3,
};

struct kthread_info {
	unsigned long flags;
	unsigned int cpu;
	void *data;
	struct completion parked;
	struct completion exited;
};

DEFINE_SPINLOCK(kthread_create_lock);
LIST_HEAD(kthread_create_list);

struct kthread_info *to_kthread(struct task_struct *task)
{
	WARN_ON(!(task->flags & TF_KTHREAD));
	return (struct kthread_info *)task->set_child_tid;
}

struct completion *exchange_done(struct kthread_request *req)
{
	return __atomic_exchange_n(&req->done, (struct completion *)nullptr, __ATOMIC_ACQ_REL);
}

void kthread_parkme_info(struct kthread_info *self)
{
	for (;;) {
		set_current_state(TASK_PARKED);
		if (!test_bit(KT_SHOULD_PARK, &self->flags))
			break;
		if (!test_and_set_bit(KT_PARKED, &self->flags))
			complete(&self->parked);
		schedule();
	}
	clear_bit(KT_PARKED, &self->flags);
	__set_current_state(TASK_RUNNING);
}

// The first code of every kernel thread.
int kthread_trampoline(void *arg)
{
	auto *req = (struct kthread_request *)arg;
	int (*threadfn)(void *) = req->thread_fn;
	void *data = req->data;

	struct kthread_info *self = (struct kthread_info *)kzalloc(sizeof(struct kthread_info), GFP_KERNEL);
	current->set_child_tid = (int __user *)self;

	struct completion *done = exchange_done(req);
	if (!done) {
		// The requester gave up: nobody waits for this thread.
		kfree(req);
		do_exit(-EINTR);
	}
	if (!self) {
		req->result = (struct task_struct *)ERR_PTR(-ENOMEM);
		complete(done);
		do_exit(-ENOMEM);
	}

	self->data = data;
	init_completion(&self->exited);
	init_completion(&self->parked);
	current->vfork_done = &self->exited;

	// Sleep until woken (or stopped) by the requester's side.
	__set_current_state(TASK_UNINTERRUPTIBLE);
	req->result = current;
	complete(done);
	schedule();

	int ret = -EINTR;
	if (!test_bit(KT_SHOULD_STOP, &self->flags)) {
		kthread_parkme_info(self);
		ret = threadfn(data);
	}
	// The record outlives the thread (until the task is freed): it must not
	// keep the argument, which the thread may have freed, looking in use.
	self->data = nullptr;
	do_exit(ret);
}

void create_kthread(struct kthread_request *req)
{
	current->set_child_tid = nullptr;
	int pid = kernel_thread_create(kthread_trampoline, req, CF_FS | CF_FILES | SIGCHLD);
	if (pid < 0) {
		struct completion *done = exchange_done(req);
		if (!done) {
			kfree(req);
			return;
		}
		req->result = (struct task_struct *)ERR_PTR(pid);
		complete(done);
	}
}

// The node the next fork of kthreadd places its records on.
int kthreadd_next_node = NUMA_NO_NODE;

struct task_struct *vcreate(int (*threadfn)(void *data), void *data, int node, const char *namefmt,
                            va_list args)
{
	struct completion done;
	init_completion(&done);
	struct kthread_request *req = (struct kthread_request *)kmalloc(sizeof(struct kthread_request), GFP_KERNEL);
	if (!req)
		return (struct task_struct *)ERR_PTR(-ENOMEM);
	req->thread_fn = threadfn;
	req->data = data;
	req->node = node;
	req->done = &done;

	spin_lock(&kthread_create_lock);
	list_add_tail(&req->link, &kthread_create_list);
	spin_unlock(&kthread_create_lock);
	wake_up_process(kthreadd_task);

	if (unlikely(wait_for_completion_killable(&done))) {
		// Killed: if nobody finished yet, the creator side frees the
		// request; otherwise it is about to complete.
		if (exchange_done(req))
			return (struct task_struct *)ERR_PTR(-EINTR);
		wait_for_completion(&done);
	}

	struct task_struct *task = req->result;
	if (!IS_ERR(task)) {
		char name[TASK_COMM_LEN];
		vsnprintf(name, sizeof(name), namefmt, args);
		task_comm_set(task, name);
		// The creator's policy or mask may have been changed.
		static const struct sched_param param = {0};
		sched_setscheduler_nocheck(task, SCHED_NORMAL, &param);
		set_cpus_allowed_ptr(task, cpu_possible_mask);
	}
	kfree(req);
	return task;
}

// Binds a just-created thread that sleeps in `state`.
void bind_mask_in_state(struct task_struct *task, const struct cpumask *mask, long state)
{
	if (!sched_wait_task_inactive(task, state)) {
		WARN_ON(1);
		return;
	}
	unsigned long flags;
	raw_spin_lock_irqsave(&task->pi_lock, flags);
	sched_cpus_allowed_set(task, mask);
	task->flags |= TF_NO_SETAFFINITY;
	raw_spin_unlock_irqrestore(&task->pi_lock, flags);
}

} // namespace

extern "C" {

struct task_struct *kthread_create_on_node(int (*threadfn)(void *data), void *data, int node, const char *namefmt,
                                           ...)
{
	va_list args;
	va_start(args, namefmt);
	struct task_struct *task = vcreate(threadfn, data, node, namefmt, args);
	va_end(args);
	return task;
}

struct task_struct *kthread_create_bound(int (*threadfn)(void *data), void *data, unsigned int cpu,
                                         const char *namefmt)
{
	struct task_struct *task = kthread_create_on_node(threadfn, data, cpu_to_node((int)cpu), namefmt, cpu);
	if (IS_ERR(task))
		return task;
	kthread_bind(task, cpu);
	struct kthread_info *self = to_kthread(task);
	set_bit(KT_PER_CPU, &self->flags);
	self->cpu = cpu;
	return task;
}

void kthread_bind_cpumask(struct task_struct *task, const struct cpumask *mask)
{
	bind_mask_in_state(task, mask, TASK_UNINTERRUPTIBLE);
}

void kthread_bind(struct task_struct *task, unsigned int cpu)
{
	bind_mask_in_state(task, cpumask_of(cpu), TASK_UNINTERRUPTIBLE);
}

// Kernel threads that kthreadd did not make (the boot task, the first
// kernel thread, kthreadd itself) have no control record: nobody can ask
// them to stop or park.
bool kthread_should_stop(void)
{
	if (WARN_ON(!(current->flags & TF_KTHREAD)))
		return false;
	struct kthread_info *self = to_kthread(current);
	return self && test_bit(KT_SHOULD_STOP, &self->flags);
}

bool kthread_should_park(void)
{
	if (WARN_ON(!(current->flags & TF_KTHREAD)))
		return false;
	struct kthread_info *self = to_kthread(current);
	return self && test_bit(KT_SHOULD_PARK, &self->flags);
}

bool kthread_freezable_should_stop(bool *was_frozen)
{
	bool frozen = false;
	might_sleep();
	if (unlikely(freezing_slow_path(current)))
		frozen = __refrigerator(true);
	if (was_frozen)
		*was_frozen = frozen;
	return kthread_should_stop();
}

void *kthread_private(struct task_struct *task) { return to_kthread(task)->data; }

void *kthread_private_probe(struct task_struct *task)
{
	struct kthread_info *self = nullptr;
	void *data = nullptr;
	if (probe_kernel_read(&self, &task->set_child_tid, sizeof(self)) == 0 && self)
		(void)probe_kernel_read(&data, &self->data, sizeof(data));
	return data;
}

void kthread_info_free(struct task_struct *task)
{
	if (WARN_ON(!(task->flags & TF_KTHREAD)))
		return;
	kfree(to_kthread(task));
	task->set_child_tid = nullptr;
}

int kthread_fork_node(struct task_struct *task)
{
	return task == kthreadd_task ? kthreadd_next_node : NUMA_NO_NODE;
}

void kthread_parkme(void) { kthread_parkme_info(to_kthread(current)); }

int kthread_park(struct task_struct *task)
{
	struct kthread_info *self = to_kthread(task);

	if (WARN_ON(task->flags & TF_EXITING))
		return -ENOSYS;
	if (!test_bit(KT_PARKED, &self->flags)) {
		set_bit(KT_SHOULD_PARK, &self->flags);
		if (task != current) {
			wake_up_process(task);
			wait_for_completion(&self->parked);
		}
	}
	return 0;
}

void kthread_unpark(struct task_struct *task)
{
	struct kthread_info *self = to_kthread(task);

	clear_bit(KT_SHOULD_PARK, &self->flags);
	if (test_and_clear_bit(KT_PARKED, &self->flags)) {
		// A per-CPU thread may have been moved while its CPU was away.
		if (test_bit(KT_PER_CPU, &self->flags))
			bind_mask_in_state(task, cpumask_of(self->cpu), TASK_PARKED);
		reinit_completion(&self->parked);
		wake_up_task_state(task, TASK_PARKED);
	}
}

int kthread_stop(struct task_struct *task)
{
	task_struct_get(task);
	struct kthread_info *self = to_kthread(task);
	set_bit(KT_SHOULD_STOP, &self->flags);
	kthread_unpark(task);
	wake_up_process(task);
	wait_for_completion(&self->exited);
	int ret = task->exit_code;
	task_struct_put(task);
	return ret;
}

int kthreadd(void *unused)
{
	struct task_struct *self = current;

	task_comm_set(self, "kthreadd");
	// Every signal is ignored: its children are reaped as they exit.
	spin_lock_irq(&self->sighand->siglock);
	for (auto &action : self->sighand->action)
		action.handler = SIG_IGN;
	spin_unlock_irq(&self->sighand->siglock);
	set_cpus_allowed_ptr(self, cpu_possible_mask);
	self->mems_allowed = node_states[N_MEMORY];
	self->flags |= TF_NOFREEZE;

	for (;;) {
		set_current_state(TASK_INTERRUPTIBLE);
		if (list_empty(&kthread_create_list))
			schedule();
		__set_current_state(TASK_RUNNING);

		spin_lock(&kthread_create_lock);
		while (!list_empty(&kthread_create_list)) {
			auto *req = list_entry(kthread_create_list.next, struct kthread_request, link);
			list_del_init(&req->link);
			spin_unlock(&kthread_create_lock);
			kthreadd_next_node = req->node;
			create_kthread(req);
			kthreadd_next_node = NUMA_NO_NODE;
			spin_lock(&kthread_create_lock);
		}
		spin_unlock(&kthread_create_lock);
	}
	return 0;
}

}
