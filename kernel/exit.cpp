// Task exit: do_exit releases the task's resources in a fixed order,
// reparents its children to a reaper, notifies its parent and leaves the
// task a zombie or releases it at once, then switches away for the last
// time. Also the group exit, the release of an exited task's identity and
// tree links, and the orphaned-process-group rule.
#include <zorva/sched.h>
#include <zorva/rcupdate.h>
#include <zorva/task.h>
#include <zorva/task_work.h>
#include <zorva/cred.h>
#include <zorva/signal.h>
#include <zorva/pid.h>
#include <zorva/pid_namespace.h>
#include <zorva/nsproxy.h>
#include <zorva/fs_struct.h>
#include <zorva/mm_types.h>
#include <zorva/ipc.h>
#include <zorva/iocontext.h>
#include <zorva/mempolicy.h>
#include <zorva/tty.h>
#include <zorva/cgroup.h>
#include <zorva/perf_event.h>
#include <zorva/taskstats.h>
#include <zorva/acct.h>
#include <zorva/posix_timers.h>
#include <zorva/ptrace.h>
#include <zorva/profile.h>
#include <zorva/proc_fs.h>
#include <zorva/lockdep.h>
#include <zorva/random.h>
#include <zorva/binfmts.h>
#include <zorva/cn_proc.h>
#include <zorva/uprobes.h>
#include <zorva/completion.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/panic.h>
#include <zorva/bug.h>
#include <zorva/slab.h>
#include <zorva/rwlock.h>
#include <zorva/spinlock.h>
#include <zorva/wait.h>
#include <zorva/uaccess.h>
#include <asm/processor.h>
#include <asm/thread_info.h>
#include <asm/debug-monitors.h>
#include <asm/memory.h>
#include "task_internal.h"

namespace {

// The lowest stack room left at any exit so far.
unsigned long lowest_stack_free = THREAD_SIZE;
DEFINE_SPINLOCK(low_water_lock);

bool is_global_init(struct task_struct *task) { return task_tgid_nr_ns(task, &init_pid_ns) == 1; }

bool signal_group_exiting(const struct signal_group *sig)
{
	return (sig->group_flags & SG_GROUP_EXIT) || sig->group_exit_task;
}

struct pid *task_pgrp(struct task_struct *task) { return task->group_leader->pid_links[PIDTYPE_PGID].pid; }
struct pid *task_session(struct task_struct *task) { return task->group_leader->pid_links[PIDTYPE_SID].pid; }

// Whether some member of the process group is in a stopped group.
bool has_stopped_jobs(struct pid *pgrp)
{
	struct task_struct *task;
	pid_for_each_task(pgrp, PIDTYPE_PGID, task)
		if (task->signal->group_flags & SG_STOP_STOPPED)
			return true;
	return false;
}

void pgrp_send(struct pid *pgrp, int sig)
{
	struct task_struct *task;
	pid_for_each_task(pgrp, PIDTYPE_PGID, task)
		signal_send_kernel(sig, task, true);
}

bool will_become_orphaned_pgrp(struct pid *pgrp, struct task_struct *ignored_task)
{
	struct task_struct *task;
	pid_for_each_task(pgrp, PIDTYPE_PGID, task) {
		if (task == ignored_task || (task->exit_state && thread_group_empty(task)) ||
		    is_global_init(task->parent_process))
			continue;
		if (task_pgrp(task->parent_process) != pgrp &&
		    task_session(task->parent_process) == task_session(task))
			return false;
	}
	return true;
}

// A process group that loses its last link to a parent outside it, in the
// same session, while some of it is stopped, gets hang-up and continue.
void orphaned_pgrp_signal(struct task_struct *task, struct task_struct *parent)
{
	struct pid *pgrp = task_pgrp(task);
	struct task_struct *ignored_task = task;

	if (!parent)
		parent = task->parent_process;
	else
		ignored_task = nullptr;

	if (task_pgrp(parent) != pgrp && task_session(parent) == task_session(task) &&
	    will_become_orphaned_pgrp(pgrp, ignored_task) && has_stopped_jobs(pgrp)) {
		pgrp_send(pgrp, SIGHUP);
		pgrp_send(pgrp, SIGCONT);
	}
}

struct task_struct *find_alive_thread(struct task_struct *task)
{
	struct task_struct *t;
	for_each_thread(task, t)
		if (!(t->flags & TF_EXITING))
			return t;
	return nullptr;
}

// The namespace's reaper; when the exiting task is it, another live thread
// of its group takes over, or the namespace is taken down. Entered and left
// with tasklist_lock held for writing.
struct task_struct *find_child_reaper(struct task_struct *father) __no_lock_analysis
{
	struct pid_namespace *ns = task_active_pid_ns(father);
	struct task_struct *reaper = ns->child_reaper;

	if (likely(reaper != father))
		return reaper;
	reaper = find_alive_thread(father);
	if (reaper) {
		ns->child_reaper = reaper;
		return reaper;
	}

	write_unlock_irq(&tasklist_lock);
	if (unlikely(ns == &init_pid_ns)) {
		int code = father->signal->group_exit_code ? father->signal->group_exit_code : father->exit_code;
		panic("Attempted to kill init! exitcode=0x%08x\n", code);
	}
	pidns_kill_all(ns);
	write_lock_irq(&tasklist_lock);
	return father;
}

// The new parent of the exiting task's children: a live thread of its
// group, else the nearest child subreaper above it in the same namespace
// level, else the namespace's reaper.
struct task_struct *find_new_reaper(struct task_struct *father, struct task_struct *child_reaper)
{
	struct task_struct *thread = find_alive_thread(father);
	if (thread)
		return thread;

	if (father->signal->has_child_subreaper) {
		unsigned int ns_level = task_pid(father)->level;
		for (struct task_struct *reaper = father->parent_process; task_pid(reaper)->level == ns_level;
		     reaper = reaper->parent_process) {
			if (reaper == &init_task)
				break;
			if (!reaper->signal->is_child_subreaper)
				continue;
			thread = find_alive_thread(reaper);
			if (thread)
				return thread;
		}
	}
	return child_reaper;
}

void reparent_group_leader(struct task_struct *father, struct task_struct *leader, struct list_head *dead)
{
	if (unlikely(leader->exit_state == EXIT_DEAD))
		return;
	// The new parent always hears of it with SIGCHLD.
	leader->exit_signal = SIGCHLD;
	if (!leader->ptrace && leader->exit_state == EXIT_ZOMBIE && thread_group_empty(leader)) {
		if (parent_notify_exit(leader, leader->exit_signal)) {
			leader->exit_state = EXIT_DEAD;
			list_add(&leader->ptrace_entry, dead);
		}
	}
	orphaned_pgrp_signal(leader, father);
}

void forget_original_parent(struct task_struct *father, struct list_head *dead)
{
	if (unlikely(!list_empty(&father->ptraced)))
		ptrace_exit_tracer(father, dead);

	struct task_struct *reaper = find_child_reaper(father);
	if (list_empty(&father->children))
		return;

	reaper = find_new_reaper(father, reaper);
	struct task_struct *child;
	list_for_each_entry(child, &father->children, sibling) {
		struct task_struct *t;
		for_each_thread(child, t) {
			t->parent_process = reaper;
			if (likely(!t->ptrace))
				t->trace_parent = t->parent_process;
			if (t->death_signal)
				signal_send_kernel(t->death_signal, t, true);
		}
		if (reaper->signal != father->signal)
			reparent_group_leader(father, child, dead);
	}
	list_splice_tail_init(&father->children, &reaper->children);
}

// Reparents the children, notifies the parent and decides whether the
// task stays a zombie; releases what became dead meanwhile.
void exit_notify_tree(struct task_struct *task, bool group_dead)
{
	LIST_HEAD(dead);
	bool autoreap;

	write_lock_irq(&tasklist_lock);
	forget_original_parent(task, &dead);

	if (group_dead)
		orphaned_pgrp_signal(task->group_leader, nullptr);

	if (unlikely(task->ptrace)) {
		int sig = thread_group_leader(task) && thread_group_empty(task) &&
		                  task->trace_parent == task->parent_process
		              ? task->exit_signal
		              : SIGCHLD;
		autoreap = parent_notify_exit(task, sig);
	} else if (thread_group_leader(task)) {
		autoreap = thread_group_empty(task) && parent_notify_exit(task, task->exit_signal);
	} else {
		autoreap = true;
	}

	task->exit_state = autoreap ? EXIT_DEAD : EXIT_ZOMBIE;
	if (task->exit_state == EXIT_DEAD)
		list_add(&task->ptrace_entry, &dead);

	// An exec in another thread waits for this one to go.
	if (unlikely(task->signal->notify_count < 0))
		wake_up_process(task->signal->group_exit_task);
	write_unlock_irq(&tasklist_lock);

	struct task_struct *p, *n;
	list_for_each_entry_safe(p, n, &dead, ptrace_entry) {
		list_del_init(&p->ptrace_entry);
		task_release(p);
	}
}

// Leaves the address space: the per-task release step, then the task's
// own user reference.
void task_exit_mm(struct task_struct *task)
{
	struct mm_struct *mm = task->mm;

	mm_release_for_exit(task, mm);
	if (!mm)
		return;
	mmgrab(mm);
	task_lock(task);
	task->mm_was_dumpable = mm_dump_mode_get(mm) == 1;
	task->mm = nullptr;
	task_unlock(task);
	mm_owner_update(mm);
	mmput(mm);
	if (test_tsk_thread_flag(task, TIF_MEMDIE))
		oom_victim_exit();
}

// Reports the smallest stack room left at exit so far.
void check_stack_usage(void)
{
	const u64 *end = (const u64 *)current->stack + 1;
	const u64 *top = (const u64 *)((char *)current->stack + THREAD_SIZE);
	const u64 *n = end;
	// Eight words per step while they are all clear, then word by word.
	while (top - n >= 8 && !(n[0] | n[1] | n[2] | n[3] | n[4] | n[5] | n[6] | n[7]))
		n += 8;
	while (n < top && !*n)
		n++;
	unsigned long free = (unsigned long)((const char *)n - (const char *)end);
	if (free >= READ_ONCE(lowest_stack_free))
		return;
	spin_lock(&low_water_lock);
	if (free < lowest_stack_free) {
		printk(KERN_INFO "%s (%d) used greatest stack depth: %lu bytes left\n", current->comm,
		       task_pid_nr_ns(current, &init_pid_ns), free);
		lowest_stack_free = free;
	}
	spin_unlock(&low_water_lock);
}

// The signal side of release: timers, statistics into the group, the
// identifiers and tree links, the handler table. tasklist_lock held.
void exit_signal_side(struct task_struct *task)
{
	struct signal_group *sig = task->signal;
	bool group_dead = thread_group_leader(task);
	struct sighand_table *sighand = task->sighand;
	struct tty_struct *tty = nullptr;

	spin_lock(&sighand->siglock);
	posix_cpu_timers_task_exit(task);
	if (group_dead) {
		posix_cpu_timers_group_exit(task);
		tty = sig->tty;
		sig->tty = nullptr;
	} else {
		if (sig->notify_count > 0 && !--sig->notify_count)
			wake_up_process(sig->group_exit_task);
		if (task == sig->next_target)
			sig->next_target = next_thread(task);
	}

	u64 runtime = task->se.sum_exec_runtime;
	add_device_randomness(&runtime, sizeof(runtime));

	spin_lock(&sig->stats_lock);
	write_seqcount_begin(&sig->stats_seq);
	sig->dead_utime += task->user_time_ns;
	sig->dead_stime += task->system_time_ns;
	sig->dead_gtime += task->guest_time_ns;
	sig->min_flt += task->min_flt;
	sig->maj_flt += task->maj_flt;
	sig->nvcsw += task->nr_voluntary_switches;
	sig->nivcsw += task->nr_involuntary_switches;
	sig->inblock += task->ioac.read_bytes / 512;
	sig->oublock += task->ioac.write_bytes / 512;
	sig->ioac.rchar += task->ioac.rchar;
	sig->ioac.wchar += task->ioac.wchar;
	sig->ioac.syscr += task->ioac.syscr;
	sig->ioac.syscw += task->ioac.syscw;
	sig->ioac.read_bytes += task->ioac.read_bytes;
	sig->ioac.write_bytes += task->ioac.write_bytes;
	sig->ioac.cancelled_write_bytes += task->ioac.cancelled_write_bytes;
	sig->sum_sched_runtime += runtime;
	sig->nr_threads--;
	write_seqcount_end(&sig->stats_seq);
	spin_unlock(&sig->stats_lock);

	// Unhash.
	nr_threads--;
	pid_link_detach(task, PIDTYPE_PID);
	if (group_dead) {
		pid_link_detach(task, PIDTYPE_PGID);
		pid_link_detach(task, PIDTYPE_SID);
		list_del_rcu(&task->tasks);
		list_del_init(&task->sibling);
		task_process_count_add(-1);
	}
	list_del_rcu(&task->thread_group);
	list_del_rcu(&task->thread_node);

	pending_set_flush(&task->pending);
	task->sighand = nullptr;
	spin_unlock(&sighand->siglock);

	sighand_put(sighand);
	clear_tsk_thread_flag(task, TIF_SIGPENDING);
	if (group_dead) {
		pending_set_flush(&sig->shared_pending);
		tty_kref_put(tty);
	}
}

void task_release_rcu(struct rcu_head *rhp)
{
	struct task_struct *task = container_of(rhp, struct task_struct, rcu);
	perf_event_task_delayed_put(task);
	task_struct_put(task);
}

} // namespace

extern "C" {

void parent_wake_waiters(struct task_struct *child, struct task_struct *parent)
{
	__wake_up_sync_key(&parent->signal->wait_chldexit, TASK_INTERRUPTIBLE, 1, child);
}

bool pgrp_will_be_orphaned(struct pid *pgrp, struct task_struct *ignored_task)
{
	read_lock(&tasklist_lock);
	bool ret = will_become_orphaned_pgrp(pgrp, ignored_task);
	read_unlock(&tasklist_lock);
	return ret;
}

bool pgrp_current_is_orphaned(void) { return pgrp_will_be_orphaned(task_pgrp(current), nullptr); }

struct task_struct *task_rcu_load(struct task_struct **slot)
{
	for (;;) {
		struct task_struct *task = READ_ONCE(*slot);
		if (!task)
			return nullptr;
		struct sighand_table *sighand;
		// The record may be freed under us: read its handler pointer safely.
		if (probe_kernel_read(&sighand, &task->sighand, sizeof(sighand)))
			sighand = nullptr;
		smp_rmb();
		if (task != READ_ONCE(*slot))
			continue;
		return sighand ? task : nullptr;
	}
}

void task_release(struct task_struct *task)
{
	struct task_struct *leader;
	bool zap_leader;

repeat:
	atomic_dec(&task->real_cred->user->processes);
	proc_task_flush(task);

	write_lock_irq(&tasklist_lock);
	ptrace_release_task(task);
	exit_signal_side(task);

	// The last thread of a group whose leader is a zombie may release the
	// leader too.
	zap_leader = false;
	leader = task->group_leader;
	if (leader != task && thread_group_empty(leader) && leader->exit_state == EXIT_ZOMBIE) {
		zap_leader = parent_notify_exit(leader, leader->exit_signal);
		if (zap_leader)
			leader->exit_state = EXIT_DEAD;
	}
	write_unlock_irq(&tasklist_lock);

	arm64_release_thread(task);
	call_rcu(&task->rcu, task_release_rcu);

	task = leader;
	if (unlikely(zap_leader))
		goto repeat;
}

__noreturn void do_exit(long code)
{
	struct task_struct *task = current;

	profile_task_exit(task);
	WARN_ON(task->plug);

	if (unlikely(in_interrupt()))
		panic("Aiee, killing interrupt handler!");
	if (unlikely(!task->pid))
		panic("Attempted to kill the idle task!");

	// Whatever limit a kernel caller set, the exiting task is a user one.
	task->addr_limit = USER_DS;
	set_tsk_thread_flag(task, TIF_FSCHECK);

	if (unlikely(task->ptrace & (1U << (PTRACE_EVENT_EXIT + 3))))
		ptrace_event_report(PTRACE_EVENT_EXIT, (unsigned long)code);

	validate_process_creds();

	// A fault during exit: do not go through it again.
	if (unlikely(task->flags & TF_EXITING)) {
		printk(KERN_ALERT "Fixing recursive fault but reboot is needed!\n");
		task->flags |= TF_EXIT_DONE;
		for (;;) {
			set_current_state(TASK_UNINTERRUPTIBLE);
			schedule();
		}
	}

	signal_thread_exiting(task);
	task->flags |= TF_EXITING;
	smp_mb();
	// No priority-inheritance operation may still see the task running.
	raw_spin_lock_irq(&task->pi_lock);
	raw_spin_unlock_irq(&task->pi_lock);

	if (unlikely(preempt_count())) {
		printk(KERN_INFO "note: %s[%d] exited with preempt_count %d\n", task->comm,
		       task_pid_nr_ns(task, &init_pid_ns), preempt_count());
		task->preempt_count = 0;
	}

	bool group_dead = atomic_dec_and_test(&task->signal->live);
	if (group_dead)
		posix_timers_exit(task);
	acct_usage_collect(code, group_dead);
	if (group_dead)
		tty_audit_exit();

	task->exit_code = (int)code;
	taskstats_task_exit(task, group_dead);

	task_exit_mm(task);

	if (group_dead)
		acct_write_record();

	sysv_sem_task_exit(task);
	sysv_shm_task_exit(task);
	if (task->files)
		task_files_table_detach(task);
	if (task->fs)
		task_fs_state_detach(task);
	if (group_dead)
		tty_disassociate_ctty(1);
	nsproxy_exit(task);
	task_work_flush();
	perf_event_task_exit(task);
	cgroup_task_exit(task);
	arm64_hw_breakpoint_release_task(task);
	rcu_task_exit_hook();

	exit_notify_tree(task, group_dead);

	proc_connector_exit(task);
	mpol_task_policy_drop(task);
	if (task->pi_state_cache) {
		kfree(task->pi_state_cache);
		task->pi_state_cache = nullptr;
	}
	debug_check_no_locks_held();
	task->flags |= TF_EXIT_DONE;
	if (task->io_context)
		io_context_task_exit(task);
	validate_process_creds();
	check_stack_usage();

	preempt_disable();
	sched_task_dead();
}

__noreturn void complete_and_exit(struct completion *comp, long code)
{
	if (comp)
		complete(comp);
	do_exit(code);
}

long sys_exit(int status) { do_exit((status & 0xff) << 8); }

__noreturn void thread_group_exit(int exit_code)
{
	struct signal_group *sig = current->signal;

	BUG_ON(exit_code & 0x80);
	if (signal_group_exiting(sig)) {
		exit_code = sig->group_exit_code;
	} else if (!thread_group_empty(current)) {
		struct sighand_table *const sighand = current->sighand;
		spin_lock_irq(&sighand->siglock);
		if (signal_group_exiting(sig)) {
			exit_code = sig->group_exit_code;
		} else {
			sig->group_exit_code = exit_code;
			sig->group_flags = SG_GROUP_EXIT;
			signal_kill_other_threads(current);
		}
		spin_unlock_irq(&sighand->siglock);
	}
	do_exit(exit_code);
}

long sys_exit_group(int status) { thread_group_exit((status & 0xff) << 8); }

}
