// Process creation: the copy routine that builds a new task from the
// caller (credentials, address space, namespaces, identifiers, signal
// handlers and group, the architecture's registers) and undoes exactly the
// steps already done when one fails; the fork driver that publishes the
// copy and hands it to the scheduler; kernel threads, the per-CPU idle
// tasks, and the clone and set_tid_address system calls.
#include <zorva/sched.h>
#include <zorva/rtmutex.h>
#include <zorva/task.h>
#include <zorva/lockdep.h>
#include <zorva/debug_locks.h>
#include <zorva/cred.h>
#include <zorva/signal.h>
#include <zorva/pid.h>
#include <zorva/pid_namespace.h>
#include <zorva/nsproxy.h>
#include <zorva/fs_struct.h>
#include <zorva/mm_types.h>
#include <zorva/kthread.h>
#include <zorva/security.h>
#include <zorva/cgroup.h>
#include <zorva/perf_event.h>
#include <zorva/delayacct.h>
#include <zorva/seccomp.h>
#include <zorva/ipc.h>
#include <zorva/iocontext.h>
#include <zorva/mempolicy.h>
#include <zorva/tty.h>
#include <zorva/completion.h>
#include <zorva/random.h>
#include <zorva/sched_clock.h>
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/slab.h>
#include <zorva/rwlock.h>
#include <zorva/spinlock.h>
#include <zorva/uaccess.h>
#include <zorva/topology.h>
#include <asm/processor.h>
#include <asm/thread_info.h>
#include <asm/debug-monitors.h>
#include <zorva/ptrace.h>
#include <zorva/cn_proc.h>
#include <zorva/uprobes.h>
#include <zorva/vmalloc.h>
#include <zorva/vmstat.h>
#include <zorva/mmzone.h>
#include "task_internal.h"

namespace {

constexpr u64 kStackCanaryMask = ~0xffULL;
// The clone flags whose combination the copy itself refuses.
constexpr int kNoTraceEvent = 0;

// Step 2: the record and its stack. Null when out of memory.
struct task_struct *task_record_dup(struct task_struct *orig, int node)
{
	if (node == NUMA_NO_NODE)
		node = kthread_fork_node(orig);
	auto *task = (struct task_struct *)kmem_cache_alloc_node(task_struct_cachep, GFP_KERNEL, node);
	if (!task)
		return nullptr;
	void *stack = task_stack_alloc(task, node);
	if (!stack) {
		kmem_cache_free(task_struct_cachep, task);
		return nullptr;
	}
	struct vm_kernel_area *area = task->stack_vm_area;
	if (arm64_dup_task_record(task, orig)) {
		task->stack = stack;
		task->stack_vm_area = area;
		task_stack_free(task);
		kmem_cache_free(task_struct_cachep, task);
		return nullptr;
	}
	task->stack = stack;
	task->stack_vm_area = area;
	atomic_set(&task->stack_refcount, 1);
	task->seccomp_filter = nullptr;
	clear_tsk_thread_flag(task, TIF_NEED_RESCHED);
	task_mark_stack_end(task);
	u64 canary;
	get_random_bytes(&canary, sizeof(canary));
	task->stack_canary = canary & kStackCanaryMask;
	// One reference for the task itself, one for whoever releases it.
	atomic_set(&task->usage, 2);
	task->wake_q.next = nullptr;
	mod_zone_page_state(page_zone(vmalloc_to_page(stack)), NR_KERNEL_STACK_KB, THREAD_SIZE / 1024);
	return task;
}

// Gives back what task_record_dup took.
void task_record_undo(struct task_struct *task)
{
	mod_zone_page_state(page_zone(vmalloc_to_page(task->stack)), NR_KERNEL_STACK_KB,
	                    -(long)(THREAD_SIZE / 1024));
	task->state = TASK_DEAD;
	atomic_set(&task->stack_refcount, 0);
	task_stack_free(task);
	kmem_cache_free(task_struct_cachep, task);
}

int copy_files(unsigned long clone_flags, struct task_struct *task)
{
	struct files_struct *old = current->files;
	if (!old)
		return 0;
	if (clone_flags & CF_FILES) {
		files_table_get(old);
		return 0;
	}
	int error = 0;
	task->files = files_table_dup(old, &error);
	return task->files ? 0 : error;
}

int copy_fs(unsigned long clone_flags, struct task_struct *task)
{
	struct fs_struct *fs = current->fs;
	if (!fs)
		return 0;
	if (clone_flags & CF_FS)
		return fs_state_share(fs);
	task->fs = fs_state_copy(fs);
	return task->fs ? 0 : -ENOMEM;
}

int copy_sighand(unsigned long clone_flags, struct task_struct *task)
{
	if (clone_flags & CF_SIGHAND) {
		atomic_inc(&current->sighand->count);
		return 0;
	}
	auto *sighand = (struct sighand_table *)kmem_cache_alloc(sighand_cachep, GFP_KERNEL);
	if (!sighand)
		return -ENOMEM;
	atomic_set(&sighand->count, 1);
	spin_lock_irq(&current->sighand->siglock);
	memcpy(sighand->action, current->sighand->action, sizeof(sighand->action));
	spin_unlock_irq(&current->sighand->siglock);
	task->sighand = sighand;
	return 0;
}

int copy_signal(unsigned long clone_flags, struct task_struct *task)
{
	if (clone_flags & CF_THREAD)
		return 0;
	auto *sig = (struct signal_group *)kmem_cache_alloc(signal_cachep, GFP_KERNEL | __GFP_ZERO);
	if (!sig)
		return -ENOMEM;
	task->signal = sig;
	sig->nr_threads = 1;
	atomic_set(&sig->live, 1);
	atomic_set(&sig->sigcnt, 1);
	INIT_LIST_HEAD(&sig->thread_head);
	list_add_tail(&task->thread_node, &sig->thread_head);
	init_waitqueue_head(&sig->wait_chldexit);
	sig->next_target = task;
	pending_set_init(&sig->shared_pending);
	spin_lock_init(&sig->stats_lock);
	seqcount_init(&sig->stats_seq);
	raw_spin_lock_init(&sig->prev_cputime.lock);

	task_lock(current->group_leader);
	memcpy(sig->rlimits, current->signal->rlimits, sizeof(sig->rlimits));
	task_unlock(current->group_leader);

	tty_audit_fork(sig);
	autogroup_task_fork(sig);
	sig->oom_score_adj = current->signal->oom_score_adj;
	sig->oom_score_adj_min = current->signal->oom_score_adj_min;
	mutex_init(&sig->cred_guard_mutex);
	return 0;
}

// Undoes copy_signal for a new group (not for a thread).
void free_new_signal(unsigned long clone_flags, struct task_struct *task)
{
	if (clone_flags & CF_THREAD)
		return;
	autogroup_put_for_signal(task->signal);
	signal_group_free(task->signal);
}

// The tracing event a fork reports, when the caller's tracer asked for it.
int fork_trace_event(unsigned long clone_flags)
{
	if (clone_flags & CF_UNTRACED)
		return kNoTraceEvent;
	int event;
	if (clone_flags & CF_VFORK)
		event = PTRACE_EVENT_VFORK;
	else if ((clone_flags & CSIGNAL) != SIGCHLD)
		event = PTRACE_EVENT_CLONE;
	else
		event = PTRACE_EVENT_FORK;
	return (current->ptrace & (1U << (event + 3))) ? event : kNoTraceEvent;
}

// Steps 28-30 for a task with a real identifier; tasklist_lock and the
// caller's signal lock held.
void publish_task(struct task_struct *task, struct pid *pid, unsigned long clone_flags, int trace)
	__no_lock_analysis
{
	if (likely(!(clone_flags & CF_PTRACE) && !trace)) {
		task->ptrace = 0;
		task->trace_parent = task->parent_process;
		task->ptracer_cred = nullptr;
		INIT_LIST_HEAD(&task->ptraced);
		INIT_LIST_HEAD(&task->ptrace_entry);
		task->jobctl = 0;
	} else {
		ptrace_child_init(task, trace);
	}
	task->pid_links[PIDTYPE_PID].pid = pid;

	if (thread_group_leader(task)) {
		task->pid_links[PIDTYPE_PGID].pid = current->group_leader->pid_links[PIDTYPE_PGID].pid;
		task->pid_links[PIDTYPE_SID].pid = current->group_leader->pid_links[PIDTYPE_SID].pid;
		if (pid->numbers[pid->level].nr == 1) {
			struct pid_namespace *ns = pid->numbers[pid->level].ns;
			ns->child_reaper = task;
			task->signal->group_flags |= SG_UNKILLABLE;
		}
		task->signal->leader_pid = pid;
		task->signal->tty = tty_kref_get(current->signal->tty);
		task->signal->has_child_subreaper = task->parent_process->signal->has_child_subreaper ||
		                                    task->parent_process->signal->is_child_subreaper;
		list_add_tail(&task->sibling, &task->parent_process->children);
		list_add_tail_published(&task->tasks, &init_task.tasks);
		pid_link_attach(task, PIDTYPE_PGID);
		pid_link_attach(task, PIDTYPE_SID);
		task_process_count_add(1);
	} else {
		current->signal->nr_threads++;
		atomic_inc(&current->signal->live);
		atomic_inc(&current->signal->sigcnt);
		list_add_tail_published(&task->thread_group, &task->group_leader->thread_group);
		list_add_tail_published(&task->thread_node, &task->signal->thread_head);
	}
	pid_link_attach(task, PIDTYPE_PID);
	nr_threads++;
}

// The copy routine; the new task or an error pointer.
struct task_struct *task_copy(unsigned long clone_flags, unsigned long stack_start, unsigned long stack_size,
                              int __user *child_tidptr, struct pid *pid, int trace, int node)
{
	int retval;
	struct task_struct *task;

	// Step 1: combinations the copy refuses.
	if ((clone_flags & CF_PARENT) && (current->signal->group_flags & SG_UNKILLABLE))
		return (struct task_struct *)ERR_PTR(-EINVAL);
	if (clone_flags & CF_THREAD) {
		if (clone_flags & (CF_NEWUSER | CF_NEWPID))
			return (struct task_struct *)ERR_PTR(-EINVAL);
		if (task_active_pid_ns(current) != current->nsproxy->pid_ns_for_children)
			return (struct task_struct *)ERR_PTR(-EINVAL);
	}

	retval = -ENOMEM;
	task = task_record_dup(current, node);
	if (!task)
		goto fork_out;

	// Step 3: kernel threads keep their private record in set_child_tid,
	// so both are set before any failure path.
	task->set_child_tid = (clone_flags & CF_CHILD_SETTID) ? child_tidptr : nullptr;
	task->clear_child_tid = (clone_flags & CF_CHILD_CLEARTID) ? child_tidptr : nullptr;

	// Step 4.
	raw_spin_lock_init(&task->pi_lock);
	task->pi_top_task = nullptr;
	rt_mutex_init_task(task);

	// Step 5: the caller forks with interrupts and bottom halves on.
	DEBUG_LOCKS_WARN_ON(!task->hardirqs_enabled);
	DEBUG_LOCKS_WARN_ON(!task->softirqs_enabled);

	// Steps 6-7: the user's process limit, then the credentials.
	retval = -EAGAIN;
	if (atomic_read(&task->real_cred->user->processes) >= (int)task_rlimit(task, RLIMIT_PROCESSES) &&
	    task->real_cred->user != &root_user_record && !capable(CAP_SYS_RESOURCE) && !capable(CAP_SYS_ADMIN))
		goto bad_fork_free;
	current->flags &= ~TF_NPROC_EXCEEDED;
	retval = creds_copy_for_fork(task, clone_flags);
	if (retval < 0)
		goto bad_fork_free;

	// Step 8.
	retval = -EAGAIN;
	if (READ_ONCE(nr_threads) >= max_threads)
		goto bad_fork_cleanup_count;

	// Steps 9-10.
	delayacct_task_init(task);
	task->flags &= ~(TF_USED_SUPERUSER | TF_WQ_WORKER | TF_IDLE);
	task->flags |= TF_FORK_NO_EXEC;
	INIT_LIST_HEAD(&task->children);
	INIT_LIST_HEAD(&task->sibling);
	task->vfork_done = nullptr;
	spin_lock_init(&task->alloc_lock);
	pending_set_init(&task->pending);
	task->user_time_ns = task->system_time_ns = task->guest_time_ns = 0;
	task->prev_cputime.user_time_ns = task->prev_cputime.system_time_ns = 0;
	raw_spin_lock_init(&task->prev_cputime.lock);
	seqcount_init(&task->vtime.seqcount);
	task->vtime.period_start = 0;
	task->vtime.mode = VTIME_INACTIVE;
	task->min_flt = task->maj_flt = 0;
	task->nr_voluntary_switches = task->nr_involuntary_switches = 0;
	task->default_timer_slack_ns = current->timer_slack_ns;
	memset(&task->ioac, 0, sizeof(task->ioac));
	task->start_time = sched_clock();
	task->boot_start_time = task->start_time;
	task->io_context = nullptr;
	task->audit_context = nullptr;
	cgroup_task_fork(task);

	// Step 11.
	task->mempolicy = mpol_dup(task->mempolicy);
	if (IS_ERR(task->mempolicy)) {
		retval = (int)PTR_ERR(task->mempolicy);
		task->mempolicy = nullptr;
		goto bad_fork_cleanup_delays;
	}

	// Step 12.
	task->cpuset_mem_spread_rotor = -1;
	task->cpuset_slab_spread_rotor = -1;
	seqcount_init(&task->mems_allowed_seq);
	lockdep_init_task(task);

	// Step 13: the scheduler, performance events, audit.
	retval = sched_fork_task(clone_flags, task);
	if (retval)
		goto bad_fork_cleanup_policy;
	retval = perf_event_task_init(task);
	if (retval)
		goto bad_fork_cleanup_policy;

	// Step 14.
	INIT_LIST_HEAD(&task->sysv_shm_list);
	retval = security_task_alloc(task, clone_flags);
	if (retval)
		goto bad_fork_cleanup_perf;
	retval = sysv_sem_undo_copy(clone_flags, task);
	if (retval)
		goto bad_fork_cleanup_security;

	// Steps 15-16.
	retval = copy_files(clone_flags, task);
	if (retval)
		goto bad_fork_cleanup_semundo;
	retval = copy_fs(clone_flags, task);
	if (retval)
		goto bad_fork_cleanup_files;
	retval = copy_sighand(clone_flags, task);
	if (retval)
		goto bad_fork_cleanup_fs;
	retval = copy_signal(clone_flags, task);
	if (retval)
		goto bad_fork_cleanup_sighand;

	// Steps 17-20: address space, namespaces, I/O context, registers.
	retval = mm_copy_for_fork(clone_flags, task);
	if (retval)
		goto bad_fork_cleanup_signal;
	retval = nsproxy_copy_for_fork(clone_flags, task);
	if (retval)
		goto bad_fork_cleanup_mm;
	retval = io_context_fork(clone_flags, task);
	if (retval)
		goto bad_fork_cleanup_namespaces;
	retval = arm64_copy_thread(clone_flags, stack_start, stack_size, task);
	if (retval)
		goto bad_fork_cleanup_io;

	// Step 21.
	if (pid != &init_struct_pid) {
		pid = alloc_pid_chain(task->nsproxy->pid_ns_for_children);
		if (IS_ERR(pid)) {
			retval = (int)PTR_ERR(pid);
			goto bad_fork_cleanup_io;
		}
	}

	// Step 22.
	task->plug = nullptr;
	task->robust_list = nullptr;
	INIT_LIST_HEAD(&task->pi_state_list);
	task->pi_state_cache = nullptr;
	if ((clone_flags & (CF_VM | CF_VFORK)) == CF_VM) {
		task->altstack_sp = 0;
		task->altstack_size = 0;
		task->altstack_flags = SS_DISABLE;
	}
	arm64_task_clear_single_step(task);
	clear_tsk_thread_flag(task, TIF_SYSCALL_TRACE);

	// Step 23.
	task->pid = pid_nr(pid);
	if (clone_flags & CF_THREAD) {
		task->exit_signal = -1;
		task->group_leader = current->group_leader;
		task->tgid = current->tgid;
	} else {
		task->exit_signal = (clone_flags & CF_PARENT) ? current->group_leader->exit_signal
		                                              : (int)(clone_flags & CSIGNAL);
		task->group_leader = task;
		task->tgid = task->pid;
	}
	task->nr_dirtied = 0;
	task->nr_dirtied_pause = 2;
	task->dirty_paused_when = 0;
	task->death_signal = 0;
	INIT_LIST_HEAD(&task->thread_group);
	task->task_works = nullptr;
	task->exit_state = 0;
	task->exit_code = 0;

	// Step 24: admission by the control groups.
	cgroup_tg_change_begin(current);
	retval = cgroup_task_can_fork(task);
	if (retval)
		goto bad_fork_free_pid;

	// Step 25.
	write_lock_irq(&tasklist_lock);
	if (clone_flags & (CF_PARENT | CF_THREAD)) {
		task->parent_process = current->parent_process;
		task->parent_exec_id = current->parent_exec_id;
	} else {
		task->parent_process = current;
		task->parent_exec_id = current->self_exec_id;
	}

	// Step 26.
	spin_lock(&current->sighand->siglock);
	seccomp_filter_get(task);
	task->seccomp_mode = current->seccomp_mode;
	task->seccomp_filter = current->seccomp_filter;
	if (test_bit(TFA_NO_NEW_PRIVS, &current->atomic_flags))
		set_bit(TFA_NO_NEW_PRIVS, &task->atomic_flags);
	else
		clear_bit(TFA_NO_NEW_PRIVS, &task->atomic_flags);
	if (task->seccomp_mode)
		set_tsk_thread_flag(task, TIF_SECCOMP);

	// Step 27: a signal that arrived meanwhile restarts the call; a
	// namespace that closed refuses the task.
	if (signal_pending(current)) {
		retval = -ERESTARTNOINTR;
		goto bad_fork_cancel_cgroup;
	}
	if (unlikely(!(task->nsproxy->pid_ns_for_children->nr_hashed & PIDNS_HASH_ADDING))) {
		retval = -ENOMEM;
		goto bad_fork_cancel_cgroup;
	}

	// Steps 28-31.
	if (likely(pid != &init_struct_pid))
		publish_task(task, pid, clone_flags, trace);
	total_forks++;
	spin_unlock(&current->sighand->siglock);
	if (test_tsk_thread_flag(current, TIF_SYSCALL_TRACEPOINT))
		set_tsk_thread_flag(task, TIF_SYSCALL_TRACEPOINT);
	else
		clear_tsk_thread_flag(task, TIF_SYSCALL_TRACEPOINT);
	write_unlock_irq(&tasklist_lock);

	// Step 32.
	proc_connector_fork(current, task);
	cgroup_task_post_fork(task);
	cgroup_tg_change_end(current);
	perf_event_task_fork_record(task);
	uprobes_task_copy(task, clone_flags);
	return task;

bad_fork_cancel_cgroup:
	spin_unlock(&current->sighand->siglock);
	write_unlock_irq(&tasklist_lock);
	cgroup_task_cancel_fork(task);
bad_fork_free_pid:
	cgroup_tg_change_end(current);
	if (pid != &init_struct_pid)
		free_pid_chain(pid);
bad_fork_cleanup_io:
	if (task->io_context)
		io_context_task_exit(task);
bad_fork_cleanup_namespaces:
	nsproxy_exit(task);
bad_fork_cleanup_mm:
	if (task->mm)
		mmput(task->mm);
bad_fork_cleanup_signal:
	free_new_signal(clone_flags, task);
bad_fork_cleanup_sighand:
	sighand_put(task->sighand);
bad_fork_cleanup_fs:
	if (task->fs && !(clone_flags & CF_FS))
		fs_state_free(task->fs);
	else if (task->fs && fs_state_unshare_user(task->fs))
		fs_state_free(task->fs);
bad_fork_cleanup_files:
	if (task->files)
		files_table_put(task->files);
bad_fork_cleanup_semundo:
	sysv_sem_task_exit(task);
bad_fork_cleanup_security:
	security_task_free(task);
bad_fork_cleanup_perf:
	perf_event_release_task(task);
bad_fork_cleanup_policy:
	mpol_release(task->mempolicy);
bad_fork_cleanup_delays:
	delayacct_task_free(task);
bad_fork_cleanup_count:
	atomic_dec(&task->cred->user->processes);
	creds_release_task(task);
bad_fork_free:
	task_record_undo(task);
fork_out:
	return (struct task_struct *)ERR_PTR(retval);
}

// Waits for a vfork child to release its address space; whether the wait
// ended normally (not by a fatal signal).
bool wait_for_vfork_done(struct task_struct *child, struct completion *vfork)
{
	current->flags |= TF_FREEZER_SKIP;
	int killed = wait_for_completion_killable(vfork);
	current->flags &= ~TF_FREEZER_SKIP;
	if (killed) {
		task_lock(child);
		child->vfork_done = nullptr;
		task_unlock(child);
	}
	task_struct_put(child);
	return !killed;
}

} // namespace

extern "C" {

long task_fork(unsigned long clone_flags, unsigned long stack_start, unsigned long stack_size,
               int __user *parent_tidptr, int __user *child_tidptr, unsigned long tls)
{
	int trace = fork_trace_event(clone_flags);

	if ((clone_flags & (CF_NEWNS | CF_FS)) == (CF_NEWNS | CF_FS) ||
	    (clone_flags & (CF_NEWUSER | CF_FS)) == (CF_NEWUSER | CF_FS))
		return -EINVAL;
	if ((clone_flags & CF_THREAD) && !(clone_flags & CF_SIGHAND))
		return -EINVAL;
	if ((clone_flags & CF_SIGHAND) && !(clone_flags & CF_VM))
		return -EINVAL;

	struct task_struct *task = task_copy(clone_flags, stack_start, stack_size, child_tidptr, nullptr, trace,
	                                     NUMA_NO_NODE);
	if (IS_ERR(task))
		return PTR_ERR(task);

	struct pid *pid = get_task_pid(task, PIDTYPE_PID);
	long nr = pid_vnr(pid);

	if (clone_flags & CF_PARENT_SETTID) {
		int value = (int)nr;
		// A fault here does not undo the fork.
		(void)copy_to_user(parent_tidptr, &value, sizeof(value));
	}

	struct completion vfork;
	if (clone_flags & CF_VFORK) {
		task->vfork_done = &vfork;
		init_completion(&vfork);
		task_struct_get(task);
	}

	sched_wake_new_task(task);

	if (unlikely(trace))
		ptrace_event_pid(trace, pid);

	if (clone_flags & CF_VFORK) {
		if (wait_for_vfork_done(task, &vfork))
			ptrace_event_pid(PTRACE_EVENT_VFORK_DONE, pid);
	}
	put_pid(pid);
	return nr;
}

long do_fork(unsigned long clone_flags, unsigned long stack_start, unsigned long stack_size,
             int __user *parent_tidptr, int __user *child_tidptr)
{
	return task_fork(clone_flags, stack_start, stack_size, parent_tidptr, child_tidptr, 0);
}

int kernel_thread_create(int (*fn)(void *), void *arg, unsigned long flags)
{
	return (int)task_fork(flags | CF_VM | CF_UNTRACED, (unsigned long)fn, (unsigned long)arg, nullptr,
	                      nullptr, 0);
}

struct task_struct *idle_task_fork(int cpu)
{
	struct task_struct *task =
		task_copy(CF_VM, 0, 0, nullptr, &init_struct_pid, 0, cpu_to_node(cpu));
	if (!IS_ERR(task)) {
		// Every link points at the boot identifier, none is hashed.
		for (int type = 0; type < PIDTYPE_MAX; type++) {
			INIT_HASH_CHAIN_NODE(&task->pid_links[type].node);
			task->pid_links[type].pid = &init_struct_pid;
		}
		sched_init_idle_task(task, cpu);
	}
	return task;
}

long sys_clone(unsigned long clone_flags, unsigned long newsp, int __user *parent_tidptr, unsigned long tls,
               int __user *child_tidptr)
{
	return task_fork(clone_flags, newsp, 0, parent_tidptr, child_tidptr, tls);
}

long sys_set_tid_address(int __user *tidptr)
{
	current->clear_child_tid = tidptr;
	return task_pid_vnr(current);
}

}
