// The debugging part of the RT mutexes: poisoned waiter records, the
// checks on freed task records, and the deadlock a chain walk found,
// recorded in the starting waiter and reported by the sleeping task (once:
// the report switches lock debugging off).
#include "rtmutex_internal.h"
#include <zorva/sched.h>
#include <zorva/pid.h>
#include <zorva/rcupdate.h>
#include <zorva/debug_locks.h>
#include <zorva/panic.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <asm/stacktrace.h>

namespace {

// DEBUG_LOCKS_WARN_ON with the condition's text given apart.
bool debug_locks_warn(bool failed, const char *text)
{
	if (oops_in_progress || !failed)
		return false;
	if (debug_locks_off() && !debug_locks_silent)
		WARN(1, "DEBUG_LOCKS_WARN_ON(%s)", text);
	return true;
}

void print_task(struct task_struct *task)
{
	if (task)
		pr_cont("%16s:%5d [%p, %3d]", task->comm, task->pid, task, task->prio);
	else
		pr_cont("<none>");
}

void print_lock(struct rt_mutex *lock)
{
	if (lock->name)
		printk(" [%p] {%s}\n", lock, lock->name);
	else
		printk(" [%p] {%s:%d}\n", lock, lock->file, lock->line);
	if (rt_mutex_owner(lock)) {
		printk(".. ->owner: %p\n", lock->owner);
		printk(".. held by:  ");
		print_task(rt_mutex_owner(lock));
		pr_cont("\n");
	}
}

void record(struct rt_mutex_waiter *waiter, struct task_struct *task, struct rt_mutex *lock)
{
	waiter->deadlock_task_pid = get_task_pid(task, PIDTYPE_PID);
	waiter->deadlock_lock = lock;
}

} // namespace

void rt_mutex_debug_init_waiter(struct rt_mutex_waiter *waiter)
{
	memset(waiter, RT_MUTEX_DEBUG_INIT, sizeof(*waiter));
	waiter->deadlock_task_pid = nullptr;
	waiter->deadlock_lock = nullptr;
}

void rt_mutex_debug_free_waiter(struct rt_mutex_waiter *waiter)
{
	put_pid(waiter->deadlock_task_pid);
	memset(waiter, RT_MUTEX_DEBUG_FREE, sizeof(*waiter));
}

void rt_mutex_debug_deadlock(enum rt_chainwalk chwalk, struct rt_mutex_waiter *act_waiter, struct rt_mutex *lock)
{
	if (!debug_locks || chwalk == rt_chainwalk::full || !act_waiter)
		return;
	struct task_struct *task = rt_mutex_owner(act_waiter->lock);
	if (task && task != current && !act_waiter->deadlock_lock)
		record(act_waiter, task, lock);
}

void rt_mutex_debug_self_deadlock(enum rt_chainwalk chwalk, struct rt_mutex_waiter *waiter, struct rt_mutex *lock,
                                  struct task_struct *task)
{
	// The lock the task already owns is the one it is blocked on: the
	// report names the task twice.
	waiter->lock = lock;
	if (debug_locks && chwalk == rt_chainwalk::min && !waiter->deadlock_lock)
		record(waiter, task, lock);
}

void rt_mutex_debug_print_deadlock(struct rt_mutex_waiter *waiter)
{
	if (!waiter->deadlock_lock || !debug_locks)
		return;

	rcu_read_lock();
	struct task_struct *task = pid_task(waiter->deadlock_task_pid, PIDTYPE_PID);
	if (!task || !debug_locks_off()) {
		rcu_read_unlock();
		return;
	}

	pr_warn("\n");
	pr_warn("============================================\n");
	pr_warn("WARNING: circular locking deadlock detected!\n");
	pr_warn("%s\n", taint_flags_format());
	pr_warn("--------------------------------------------\n");
	printk("%s/%d is deadlocking current task %s/%d\n\n", task->comm, task->pid, current->comm, current->pid);
	printk("\n1) %s/%d is trying to acquire this lock:\n", current->comm, current->pid);
	print_lock(waiter->lock);
	printk("\n2) %s/%d is blocked on this lock:\n", task->comm, task->pid);
	print_lock(waiter->deadlock_lock);
	debug_show_held_locks(current);
	debug_show_held_locks(task);
	printk("\n%s/%d's [blocked] stackdump:\n\n", task->comm, task->pid);
	arm64_show_stack(task, nullptr);
	printk("\n%s/%d's [current] stackdump:\n\n", current->comm, current->pid);
	dump_stack();
	debug_show_all_locks();
	rcu_read_unlock();
	printk("[ turning off deadlock detection.Please report this trace. ]\n\n");
}

extern "C" void rt_mutex_debug_check_task_free(struct task_struct *task)
{
	debug_locks_warn(!RB_EMPTY_ROOT(&task->pi_waiters.root), "!RB_EMPTY_ROOT(&task->pi_waiters.rb_root)");
	DEBUG_LOCKS_WARN_ON(task->pi_blocked_on);
}
