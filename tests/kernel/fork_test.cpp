// Process creation, exit and wait of kernel-side tasks (exit codes, reaping,
// threads, vfork, clone children, reparenting to a subreaper, the flag and
// limit refusals), and process identifiers: allocation order, wrap-around
// and reuse, and pid namespaces nested to their limit. Cases that sleep run
// in kernel threads of their own.
#include "ktest.h"
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/cred.h>
#include <zorva/signal.h>
#include <zorva/pid.h>
#include <zorva/pid_namespace.h>
#include <zorva/nsproxy.h>
#include <zorva/resource.h>
#include <zorva/err.h>
#include <zorva/completion.h>
#include <zorva/errno.h>

namespace {

// The child's body: exits with the wait status of exit(code).
int exit_with_fn(void *arg) { do_exit(((long)arg & 0xff) << 8); }

// The child's body: waits for the completion, then exits with code 7.
int exit_after_go_fn(void *arg)
{
	wait_for_completion(static_cast<struct completion *>(arg));
	do_exit(7 << 8);
}

// Waits (sleeping) for a child and returns its pid; its status in *status.
long reap(int pid, int *status, int options = 0) { return wait4_kernel(pid, status, options, nullptr); }

struct wait_case {
	long code;
	int status;
};

int exit_codes_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	static const wait_case cases[] = {{0, 0}, {1, 0x100}, {255, 0xff00}, {256, 0}};
	int pids[ARRAY_SIZE(cases)];

	for (unsigned i = 0; i < ARRAY_SIZE(cases); i++) {
		pids[i] = kernel_thread_create(exit_with_fn, (void *)cases[i].code, SIGCHLD);
		KT_EXPECT(t, pids[i] > 0);
	}
	// Not yet exited: WO_NOHANG finds a child waitable but not ready (one
	// held until the check is done: the others may have run already).
	DECLARE_COMPLETION_ONSTACK(go);
	int held = kernel_thread_create(exit_after_go_fn, &go, SIGCHLD);
	KT_EXPECT(t, held > 0);
	KT_EXPECT_EQ(t, reap(held, nullptr, WO_NOHANG), 0);
	complete(&go);
	int held_status = -1;
	KT_EXPECT_EQ(t, reap(held, &held_status), held);
	KT_EXPECT_EQ(t, held_status, 0x700);
	for (unsigned i = 0; i < ARRAY_SIZE(cases); i++) {
		int status = -1;
		KT_EXPECT_EQ(t, reap(pids[i], &status), pids[i]);
		KT_EXPECT_EQ(t, status, cases[i].status);
		// Reaped: gone for good.
		rcu_read_lock();
		KT_EXPECT(t, find_task_by_pid_ns(pids[i], &init_pid_ns) == nullptr);
		rcu_read_unlock();
	}
	KT_EXPECT_EQ(t, reap(-1, nullptr, WO_NOHANG), -ECHILD);
	KT_EXPECT_EQ(t, reap(INT_MIN, nullptr), -ESRCH);
	// wait4 refuses WO_EXITED among its options.
	KT_EXPECT_EQ(t, reap(-1, nullptr, WO_EXITED), -EINVAL);
	return 0;
}

void exit_codes_and_reaping(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(exit_codes_body, t), 0); }

int waitid_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	int pid = kernel_thread_create(exit_with_fn, (void *)3, SIGCHLD);
	struct waitid_info info = {};

	KT_EXPECT_EQ(t, waitid_kernel(P_ALL, 0, &info, WO_NOHANG, nullptr), -EINVAL);
	KT_EXPECT_EQ(t, waitid_kernel(P_PID, 0, &info, WO_EXITED, nullptr), -EINVAL);
	// WO_NOWAIT leaves the child waitable.
	KT_EXPECT_EQ(t, waitid_kernel(P_PID, pid, &info, WO_EXITED | WO_NOWAIT, nullptr), pid);
	KT_EXPECT_EQ(t, info.cause, CLD_EXITED);
	KT_EXPECT_EQ(t, info.status, 3);
	info = {};
	KT_EXPECT_EQ(t, waitid_kernel(P_PID, pid, &info, WO_EXITED, nullptr), pid);
	KT_EXPECT_EQ(t, info.pid, pid);
	KT_EXPECT_EQ(t, info.status, 3);
	KT_EXPECT_EQ(t, waitid_kernel(P_PID, pid, &info, WO_EXITED, nullptr), -ECHILD);
	return 0;
}

void waitid_reports(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(waitid_body, t), 0); }

// A child that reports with no signal is a "clone" child.
int clone_children_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	int pid = kernel_thread_create(exit_with_fn, (void *)9, 0);
	KT_EXPECT(t, pid > 0);
	KT_EXPECT_EQ(t, reap(pid, nullptr), -ECHILD);
	int status = 0;
	KT_EXPECT_EQ(t, reap(pid, &status, WO_CLONE), pid);
	KT_EXPECT_EQ(t, status, 9 << 8);
	return 0;
}

void clone_children(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(clone_children_body, t), 0); }

struct thread_report {
	int tgid;
	int pid;
	struct task_struct *leader;
};

int report_thread_fn(void *arg)
{
	auto *r = static_cast<struct thread_report *>(arg);
	r->tgid = current->tgid;
	r->pid = current->pid;
	r->leader = current->group_leader;
	do_exit(0);
}

int threads_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	struct thread_report r = {};

	// A thread shares the group: same tgid and leader, its own pid. It is
	// released as it exits: nothing to wait for.
	int pid = (int)task_fork(CF_THREAD | CF_SIGHAND | CF_VM | CF_VFORK, (unsigned long)report_thread_fn,
	                         (unsigned long)&r, nullptr, nullptr, 0);
	KT_EXPECT(t, pid > 0);
	KT_EXPECT_EQ(t, r.tgid, current->tgid);
	KT_EXPECT_EQ(t, r.pid, pid);
	KT_EXPECT(t, r.leader == current);
	KT_EXPECT_EQ(t, reap(pid, nullptr, WO_ALL | WO_NOHANG), -ECHILD);
	KT_EXPECT(t, thread_group_empty(current));
	return 0;
}

void threads_share_the_group(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(threads_body, t), 0); }

struct vfork_report {
	int ran;
};

int vfork_child_fn(void *arg)
{
	auto *r = static_cast<struct vfork_report *>(arg);
	// The parent waits for this exit: let everyone else run first.
	for (int i = 0; i < 10; i++)
		yield();
	WRITE_ONCE(r->ran, 1);
	do_exit(0);
}

int vfork_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	struct vfork_report r = {};
	int pid = (int)task_fork(CF_VFORK | CF_VM | SIGCHLD, (unsigned long)vfork_child_fn, (unsigned long)&r,
	                         nullptr, nullptr, 0);
	KT_EXPECT(t, pid > 0);
	// The parent goes on only once the child released its address space.
	KT_EXPECT_EQ(t, READ_ONCE(r.ran), 1);
	KT_EXPECT_EQ(t, reap(pid, nullptr), pid);
	return 0;
}

void vfork_waits_for_the_child(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(vfork_body, t), 0); }

int flag_refusals_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	static const unsigned long refused[] = {
		CF_SIGHAND,                  // handlers without the address space
		CF_THREAD | CF_VM,           // a thread without the handlers
		CF_NEWNS | CF_FS,            // a new mount namespace with a shared root
		CF_NEWUSER | CF_FS,          // a new user namespace with a shared root
		CF_THREAD | CF_SIGHAND | CF_VM | CF_NEWPID,
	};
	unsigned long forks = total_forks;
	for (unsigned long flags : refused)
		if (task_fork(flags, (unsigned long)exit_with_fn, 0, nullptr, nullptr, 0) != -EINVAL)
			ktest_fail(t, __FILE__, __LINE__, "flags %#lx not refused", flags);
	KT_EXPECT_EQ(t, total_forks, forks);
	return 0;
}

void clone_flag_refusals(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(flag_refusals_body, t), 0); }

// A non-root user at its process limit cannot fork; root is exempt.
int process_limit_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	struct cred *user = prepare_creds();
	user->uid = user->euid = user->suid = user->fsuid = 4242;
	user->cap_effective = 0;
	free_uid(user->user);
	user->user = alloc_uid(4242);
	commit_creds(user);

	struct rlimit *limit = &current->signal->rlimits[RLIMIT_PROCESSES];
	struct rlimit saved = *limit;
	limit->rlim_cur = (u64)atomic_read(&current_cred()->user->processes);
	KT_EXPECT_EQ(t, kernel_thread_create(exit_with_fn, nullptr, SIGCHLD), -EAGAIN);
	limit->rlim_cur = limit->rlim_cur + 1;
	int pid = kernel_thread_create(exit_with_fn, nullptr, SIGCHLD);
	KT_EXPECT(t, pid > 0);
	KT_EXPECT_EQ(t, reap(pid, nullptr), pid);
	*limit = saved;
	return 0;
}

void process_limit(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(process_limit_body, t), 0); }

// ---- Reparenting ----

struct orphan_maker {
	int grandchild;
	struct completion go;
};

int grandchild_fn(void *arg)
{
	auto *om = static_cast<struct orphan_maker *>(arg);
	wait_for_completion(&om->go);
	do_exit(5 << 8);
}

int middle_fn(void *arg)
{
	auto *om = static_cast<struct orphan_maker *>(arg);
	om->grandchild = kernel_thread_create(grandchild_fn, om, SIGCHLD);
	do_exit(0);
}

// Orphans go to the nearest child subreaper above them, which reaps them.
int subreaper_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	struct orphan_maker om = {};
	init_completion(&om.go);

	current->signal->is_child_subreaper = 1;
	int middle = kernel_thread_create(middle_fn, &om, SIGCHLD);
	KT_EXPECT_EQ(t, reap(middle, nullptr), middle);
	KT_EXPECT(t, om.grandchild > 0);
	rcu_read_lock();
	struct task_struct *g = find_task_by_pid_ns(om.grandchild, &init_pid_ns);
	KT_EXPECT(t, g && g->parent_process == current);
	rcu_read_unlock();
	complete(&om.go);
	int status = 0;
	KT_EXPECT_EQ(t, reap(om.grandchild, &status), om.grandchild);
	KT_EXPECT_EQ(t, status, 5 << 8);
	current->signal->is_child_subreaper = 0;
	return 0;
}

void orphans_go_to_the_subreaper(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(subreaper_body, t), 0); }

// ---- Identifiers ----

int pid_order_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	int a = kernel_thread_create(exit_with_fn, nullptr, SIGCHLD);
	int b = kernel_thread_create(exit_with_fn, nullptr, SIGCHLD);
	KT_EXPECT_EQ(t, b, a + 1);
	reap(a, nullptr);
	reap(b, nullptr);
	// A freed number is not handed out again until the numbers wrap.
	int c = kernel_thread_create(exit_with_fn, nullptr, SIGCHLD);
	KT_EXPECT_EQ(t, c, b + 1);
	reap(c, nullptr);

	// After pid_max - 1 the next number is the lowest free one from 300
	// (the boot's few tasks all have numbers below it).
	int saved = init_pid_ns.last_pid;
	init_pid_ns.last_pid = pid_max - 1;
	int wrapped = kernel_thread_create(exit_with_fn, nullptr, SIGCHLD);
	KT_EXPECT_EQ(t, wrapped, RESERVED_PIDS);
	KT_EXPECT_EQ(t, reap(wrapped, nullptr), wrapped);
	init_pid_ns.last_pid = saved;
	return 0;
}

void pid_allocation_order(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(pid_order_body, t), 0); }

struct ns_report {
	int pid_in_ns;
	int tgid_in_ns;
	int ppid_in_ns;
	struct pid *pid;
};

int report_ns_fn(void *arg)
{
	auto *r = static_cast<struct ns_report *>(arg);
	r->pid_in_ns = task_pid_vnr(current);
	r->tgid_in_ns = task_tgid_vnr(current);
	rcu_read_lock();
	r->ppid_in_ns = task_tgid_nr_ns(current->parent_process, task_active_pid_ns(current));
	rcu_read_unlock();
	r->pid = get_task_pid(current, PIDTYPE_PID);
	do_exit(0);
}

int pid_namespace_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	struct ns_report r = {};

	int pid = kernel_thread_create(report_ns_fn, &r, CF_NEWPID | SIGCHLD);
	KT_EXPECT(t, pid > 0);
	KT_EXPECT_EQ(t, reap(pid, nullptr), pid);
	// The namespace's first task is its 1; the parent sees it under a
	// number of its own namespace, and is invisible from inside (0).
	KT_EXPECT_EQ(t, r.pid_in_ns, 1);
	KT_EXPECT_EQ(t, r.tgid_in_ns, 1);
	KT_EXPECT_EQ(t, r.ppid_in_ns, 0);
	KT_EXPECT(t, r.pid && r.pid->level == 1);
	if (r.pid) {
		KT_EXPECT_EQ(t, pid_nr_ns(r.pid, &init_pid_ns), pid);
		struct pid_namespace *child = r.pid->numbers[1].ns;
		KT_EXPECT_EQ(t, pid_nr_ns(r.pid, child), 1);
		// Its init gone, the namespace takes no new task.
		KT_EXPECT(t, !(child->nr_hashed & PIDNS_HASH_ADDING));
		put_pid(r.pid);
	}
	return 0;
}

void pid_namespaces(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(pid_namespace_body, t), 0); }

// Each level forks the next into a new namespace until one is refused.
struct nest_state {
	int depth;
	int refused_at;
	long error;
};

int nest_fn(void *arg)
{
	auto *ns = static_cast<struct nest_state *>(arg);
	ns->depth = (int)task_active_pid_ns(current)->level;
	int pid = kernel_thread_create(nest_fn, ns, CF_NEWPID | SIGCHLD);
	if (pid < 0) {
		ns->refused_at = ns->depth + 1;
		ns->error = pid;
	} else {
		reap(pid, nullptr);
	}
	do_exit(0);
}

int nesting_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	struct nest_state st = {};
	int pid = kernel_thread_create(nest_fn, &st, SIGCHLD);
	KT_EXPECT_EQ(t, reap(pid, nullptr), pid);
	KT_EXPECT_EQ(t, st.refused_at, MAX_PID_NS_LEVEL + 1);
	KT_EXPECT_EQ(t, st.error, -ENOSPC);
	return 0;
}

void pid_namespace_nesting_limit(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(nesting_body, t), 0); }

// The bitmap of a fresh namespace: numbers in order from 1, gaps reused
// only after the wrap, the wrap at pid_max back to RESERVED_PIDS.
int pid_reuse_body(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	struct pid_namespace *ns = pidns_copy_for_clone(CF_NEWPID, current_user_ns(), task_active_pid_ns(current));
	KT_EXPECT(t, !IS_ERR(ns));
	if (IS_ERR(ns))
		return 0;
	struct pid *p[4];
	for (int i = 0; i < 4; i++) {
		p[i] = alloc_pid_chain(ns);
		KT_EXPECT(t, !IS_ERR(p[i]));
		if (IS_ERR(p[i]))
			return 0;
		KT_EXPECT_EQ(t, pid_nr_ns(p[i], ns), i + 1);
		// Found by number at both levels.
		KT_EXPECT(t, find_pid_ns(i + 1, ns) == p[i]);
		KT_EXPECT(t, find_pid_ns(pid_nr(p[i]), &init_pid_ns) == p[i]);
	}
	free_pid_chain(p[1]);
	KT_EXPECT(t, find_pid_ns(2, ns) == nullptr);
	KT_EXPECT_EQ(t, pid_next_used(ns, 1), 3);
	struct pid *next = alloc_pid_chain(ns);
	KT_EXPECT_EQ(t, pid_nr_ns(next, ns), 5);
	free_pid_chain(next);

	ns->last_pid = pid_max - 1;
	struct pid *wrapped = alloc_pid_chain(ns);
	KT_EXPECT_EQ(t, pid_nr_ns(wrapped, ns), RESERVED_PIDS);
	free_pid_chain(wrapped);

	// Writing last_pid makes the next number last_pid + 1 when free.
	ns->last_pid = 1;
	struct pid *two = alloc_pid_chain(ns);
	KT_EXPECT_EQ(t, pid_nr_ns(two, ns), 2);
	free_pid_chain(two);

	free_pid_chain(p[0]);
	free_pid_chain(p[2]);
	free_pid_chain(p[3]);
	put_pid_ns(ns);
	return 0;
}

void pid_numbers_and_reuse(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(pid_reuse_body, t), 0); }

} // namespace

KTEST_SUITE(fork, "fork",
	KTEST_CASE(exit_codes_and_reaping),
	KTEST_CASE(waitid_reports),
	KTEST_CASE(clone_children),
	KTEST_CASE(threads_share_the_group),
	KTEST_CASE(vfork_waits_for_the_child),
	KTEST_CASE(clone_flag_refusals),
	KTEST_CASE(process_limit),
	KTEST_CASE(orphans_go_to_the_subreaper));

KTEST_SUITE(fork_pid, "fork.pid",
	KTEST_CASE(pid_allocation_order),
	KTEST_CASE(pid_namespaces),
	KTEST_CASE(pid_namespace_nesting_limit),
	KTEST_CASE(pid_numbers_and_reuse));
