// PID namespaces: one identifier bitmap per namespace, nested up to 32
// levels below the initial one; the namespace's init reaps its orphans and
// takes the whole namespace down when it exits.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/atomic.h>
#include <zorva/kref.h>
#include <zorva/rcupdate.h>
#include <zorva/ns_common.h>
#include <zorva/workqueue.h>
#include <asm/memory.h>

struct pid_namespace;
struct user_namespace;
struct ucounts;
struct task_struct;
struct kmem_cache;

// Eight bitmap pages of 524288 numbers each: 4194304 numbers.
#define PIDMAP_ENTRIES 8
#define PID_BITS_PER_PAGE (PAGE_SIZE * 8)
#define PID_BITS_PER_PAGE_MASK (PID_BITS_PER_PAGE - 1)
// Bit 31 of `nr_hashed`: the namespace accepts new identifiers.
#define PIDNS_HASH_ADDING (1U << 31)
// Nesting limit: the initial namespace is level 0.
#define MAX_PID_NS_LEVEL 32

struct pidmap {
	atomic_t nr_free;
	void *page;
};

struct pid_namespace {
	struct kref kref;
	struct pidmap pidmap[PIDMAP_ENTRIES];
	struct rcu_head rcu;
	int last_pid;
	unsigned int nr_hashed;
	// The namespace's init.
	struct task_struct *child_reaper;
	struct kmem_cache *pid_cachep;
	unsigned int level;
	struct pid_namespace *parent;
	struct user_namespace *user_ns;
	struct ucounts *ucounts;
	struct work_item proc_work;
	// The exit code reboot from inside the namespace asked for.
	int reboot;
	struct ns_common ns;
};

__BEGIN_C
extern struct pid_namespace init_pid_ns;
extern const struct proc_ns_operations pidns_operations;
extern const struct proc_ns_operations pidns_for_children_operations;

struct pid_namespace *task_active_pid_ns(struct task_struct *task);
void put_pid_ns(struct pid_namespace *ns);
// The user namespace that owns `ns`.
struct user_namespace *pidns_owner_ns(struct pid_namespace *ns);
// The namespace for children at fork or unshare: `old` with a reference,
// or a new child of it with CF_NEWPID; an error pointer on failure.
struct pid_namespace *pidns_copy_for_clone(unsigned long flags, struct user_namespace *user_ns,
                                           struct pid_namespace *old);
// Stops the namespace from taking new identifiers.
void pid_allocation_disable(struct pid_namespace *ns);
// Run by the namespace's init on its way out: kills every other task of
// the namespace and waits until they are gone.
void pidns_kill_all(struct pid_namespace *ns);
// The reboot system call inside a namespace: 0 in the initial one (the
// machine goes down); otherwise ends the namespace's init (and the caller),
// or -22 for a command that is not a restart, halt or power-off.
int pidns_reboot_request(struct pid_namespace *ns, int cmd);
// Whether `ns` is `ancestor` or lies below it.
bool pidns_is_ancestor_or_self(struct pid_namespace *ns, struct pid_namespace *ancestor);

void pid_namespace_boot_setup(void);
__END_C

static inline struct pid_namespace *get_pid_ns(struct pid_namespace *ns)
{
	if (ns != &init_pid_ns)
		kref_get(&ns->kref);
	return ns;
}
