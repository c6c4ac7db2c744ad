// Notifier chains: ordered lists of callbacks that a subsystem runs when an
// event happens (reboot, panic, an oops, hot-plug...). A chain is a singly
// linked list in descending priority; entries of equal priority keep their
// registration order. Four kinds differ only in how the chain is protected:
// atomic (a spinlock for changes, lock-free walks, callable from any
// context), blocking (a reader-writer semaphore; callers may sleep), raw
// (no protection: the caller provides it) and SRCU (a mutex for changes, an
// SRCU domain for walkers).
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/spinlock.h>
#include <zorva/rwsem.h>
#include <zorva/mutex.h>
#include <zorva/srcu.h>

struct notifier_entry {
	int (*notifier_call)(struct notifier_entry *nb, unsigned long action, void *data);
	struct notifier_entry *next;
	int priority;
};

struct atomic_notifier_head {
	spinlock_t lock;
	struct notifier_entry *head;
};

struct blocking_notifier_head {
	struct rw_semaphore rwsem;
	struct notifier_entry *head;
};

struct raw_notifier_head {
	struct notifier_entry *head;
};

struct srcu_notifier_head {
	struct mutex mutex;
	struct srcu_struct srcu;
	struct notifier_entry *head;
};

#define ATOMIC_NOTIFIER_INIT(name) {__SPIN_LOCK_UNLOCKED(name.lock), nullptr}
#define BLOCKING_NOTIFIER_INIT(name) {__RWSEM_INITIALIZER(name.rwsem), nullptr}
#define RAW_NOTIFIER_INIT(name) {nullptr}

// Results of a callback: bit 15 stops the walk.
#define NOTIFY_DONE 0x0000
#define NOTIFY_OK 0x0001
#define NOTIFY_STOP_MASK 0x8000
#define NOTIFY_STOP (NOTIFY_OK | NOTIFY_STOP_MASK)

// The die chain: told of every oops before it is reported. An entry's data
// is a struct die_args.
#define DIE_OOPS 1

struct pt_regs;

struct die_args {
	struct pt_regs *regs;
	const char *str;
	long err;
	int trapnr;
	int signr;
};

__BEGIN_C
int atomic_notifier_chain_register(struct atomic_notifier_head *nh, struct notifier_entry *nb);
// -ENOENT when the entry is not on the chain; waits for a grace period
// either way, so a walker may still be inside the entry until then.
int atomic_notifier_chain_unregister(struct atomic_notifier_head *nh, struct notifier_entry *nb);
// Runs the chain's callbacks until one asks to stop or `nr_to_call` (-1: no
// limit) have run; `nr_calls` (may be null) counts them. The result of the
// last callback, or NOTIFY_DONE.
int __atomic_notifier_call_chain(struct atomic_notifier_head *nh, unsigned long val, void *v,
                                 int nr_to_call, int *nr_calls);
int atomic_notifier_call_chain(struct atomic_notifier_head *nh, unsigned long val, void *v);

int blocking_notifier_chain_register(struct blocking_notifier_head *nh, struct notifier_entry *nb);
// Registers the entry unless it is already on the chain; 0 either way.
int blocking_notifier_chain_cond_register(struct blocking_notifier_head *nh,
                                          struct notifier_entry *nb);
int blocking_notifier_chain_unregister(struct blocking_notifier_head *nh,
                                       struct notifier_entry *nb);
int __blocking_notifier_call_chain(struct blocking_notifier_head *nh, unsigned long val, void *v,
                                   int nr_to_call, int *nr_calls);
int blocking_notifier_call_chain(struct blocking_notifier_head *nh, unsigned long val, void *v);

int raw_notifier_chain_register(struct raw_notifier_head *nh, struct notifier_entry *nb);
int raw_notifier_chain_unregister(struct raw_notifier_head *nh, struct notifier_entry *nb);
int __raw_notifier_call_chain(struct raw_notifier_head *nh, unsigned long val, void *v,
                              int nr_to_call, int *nr_calls);
int raw_notifier_call_chain(struct raw_notifier_head *nh, unsigned long val, void *v);

void srcu_init_notifier_head(struct srcu_notifier_head *nh);
int srcu_notifier_chain_register(struct srcu_notifier_head *nh, struct notifier_entry *nb);
int srcu_notifier_chain_unregister(struct srcu_notifier_head *nh, struct notifier_entry *nb);
int __srcu_notifier_call_chain(struct srcu_notifier_head *nh, unsigned long val, void *v,
                               int nr_to_call, int *nr_calls);
int srcu_notifier_call_chain(struct srcu_notifier_head *nh, unsigned long val, void *v);

int register_die_notifier(struct notifier_entry *nb);
int unregister_die_notifier(struct notifier_entry *nb);
// Tells the die chain of an event; NOTIFY_STOP when a listener says stop.
int notify_die(int event, const char *str, struct pt_regs *regs, long err, int trap, int sig);
__END_C

