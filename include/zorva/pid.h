// Process identifiers: the reference-counted `pid` record that carries one
// number per pid-namespace level, the tasks attached to it by type, the
// hash from (number, namespace) to record, and the conversions between
// records, numbers and tasks.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/atomic.h>
#include <zorva/rcupdate.h>

struct task_struct;
struct pid_namespace;

// Identifier types. PIDTYPE_MAX is also "any" in wait; PIDTYPE_TGID asks for
// the thread-group id (the group leader's thread identifier).
enum pid_type {
	PIDTYPE_PID = 0,
	PIDTYPE_PGID = 1,
	PIDTYPE_SID = 2,
	PIDTYPE_MAX = 3,
	PIDTYPE_TGID = 4,
};

// One level of an identifier: its number in one namespace and the link in
// the identifier hash.
struct upid {
	int nr;
	struct pid_namespace *ns;
	struct hash_chain_node chain;
};

struct pid {
	atomic_t count;
	// The level of the namespace the identifier was allocated in.
	unsigned int level;
	// The tasks attached, per type.
	struct hash_chain_head tasks[PIDTYPE_MAX];
	struct rcu_head rcu;
	// level + 1 entries, from the initial namespace down.
	struct upid numbers[1];
};

// A task's attachment to one identifier.
struct pid_link {
	struct hash_chain_node node;
	struct pid *pid;
};

// Numbers 1 .. RESERVED_PIDS - 1 are handed out only before the first wrap.
#define RESERVED_PIDS 300
#define PID_MAX_DEFAULT 32768
#define PID_MAX_LIMIT 4194304

__BEGIN_C
// The identifier of the boot and idle tasks: number 0 of the initial
// namespace, never hashed.
extern struct pid init_struct_pid;
extern int pid_max, pid_max_min, pid_max_max;
extern unsigned int pidhash_shift;

void pid_hash_setup(void);
void pidmap_boot_setup(void);

struct pid *find_pid_ns(int nr, struct pid_namespace *ns);
struct pid *find_vpid(int nr);
int pid_nr_ns(struct pid *pid, struct pid_namespace *ns);
int pid_vnr(struct pid *pid);
void put_pid(struct pid *pid);
struct task_struct *pid_task(struct pid *pid, enum pid_type type);
struct pid *find_get_pid(int nr);
struct pid *get_task_pid(struct task_struct *task, enum pid_type type);
int __task_pid_nr_ns(struct task_struct *task, enum pid_type type, struct pid_namespace *ns);
struct task_struct *get_pid_task(struct pid *pid, enum pid_type type);

// A new identifier with a number at every level from ns up to the initial
// namespace, or an error pointer.
struct pid *alloc_pid_chain(struct pid_namespace *ns);
void free_pid_chain(struct pid *pid);
void pid_link_attach(struct task_struct *task, enum pid_type type);
void pid_link_detach(struct task_struct *task, enum pid_type type);
void pid_link_change(struct task_struct *task, enum pid_type type, struct pid *pid);
void pid_link_transfer(struct task_struct *old, struct task_struct *new_task, enum pid_type type);
// Under rcu_read_lock.
struct task_struct *find_task_by_pid_ns(int nr, struct pid_namespace *ns);
struct task_struct *find_task_by_local_pid(int nr);
struct pid *pid_find_at_or_above(int nr, struct pid_namespace *ns);
// The next used number above `last`, or -1.
int pid_next_used(struct pid_namespace *ns, int last);
__END_C

static inline struct pid *get_pid(struct pid *pid)
{
	if (pid)
		atomic_inc(&pid->count);
	return pid;
}

// The number of the identifier at its own (deepest) level.
static inline int pid_nr_deepest(const struct pid *pid) { return pid ? pid->numbers[pid->level].nr : 0; }
// The number in the initial namespace.
static inline int pid_nr(const struct pid *pid) { return pid ? pid->numbers[0].nr : 0; }

// Whether any task of `type` is attached.
static inline bool pid_has_task(const struct pid *pid, enum pid_type type)
{
	return !hash_chain_empty(&pid->tasks[type]);
}

// Every task attached to `pid` as `type` (under RCU or tasklist_lock).
#define pid_for_each_task(pid, type, task)                                              \
	for (struct hash_chain_node *__pn = (pid) ? READ_ONCE((pid)->tasks[type].first) : nullptr; \
	     __pn && ((task) = pid_link_owner(__pn, (type)), true); __pn = READ_ONCE(__pn->next))

static inline int task_pid_nr_ns(struct task_struct *task, struct pid_namespace *ns)
{
	return __task_pid_nr_ns(task, PIDTYPE_PID, ns);
}
static inline int task_tgid_nr_ns(struct task_struct *task, struct pid_namespace *ns)
{
	return __task_pid_nr_ns(task, PIDTYPE_TGID, ns);
}
static inline int task_pid_vnr(struct task_struct *task) { return __task_pid_nr_ns(task, PIDTYPE_PID, nullptr); }
static inline int task_tgid_vnr(struct task_struct *task) { return __task_pid_nr_ns(task, PIDTYPE_TGID, nullptr); }
static inline int task_pgrp_vnr(struct task_struct *task) { return __task_pid_nr_ns(task, PIDTYPE_PGID, nullptr); }
static inline int task_session_vnr(struct task_struct *task) { return __task_pid_nr_ns(task, PIDTYPE_SID, nullptr); }
