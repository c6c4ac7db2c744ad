// The scheduler on the host: every thread is a task of its own; sleeping is
// yielding the host CPU.
#include <atomic>
#include <thread>
#include "host_services.h"
#include <zorva/sched.h>

static thread_local struct task_struct host_task = [] {
	struct task_struct t = {};
	__builtin_strcpy(t.comm, "host-test");
	t.state = TASK_RUNNING;
	return t;
}();
static std::atomic<unsigned long> wakeups;

extern "C" struct task_struct *get_current(void) { return &host_task; }

extern "C" void schedule(void) { std::this_thread::yield(); }

extern "C" int wake_up_process(struct task_struct *task)
{
	wakeups++;
	return 1;
}

unsigned long host_wakeups() { return wakeups; }

// The check that the caller may sleep: the host tests run in plain threads.
extern "C" void ___might_sleep(const char *file, int line, int preempt_offset) {}
extern "C" void __might_sleep(const char *file, int line, int preempt_offset) {}

// CPU masks and partitions: the host tests' tasks stay where they are.
extern "C" void sched_set_cpus_allowed_locked(struct task_struct *task, const struct cpumask *mask) {}
extern "C" void sched_domains_repartition(int count, cpumask_var_t *masks, struct sched_domain_attr *attrs) {}
