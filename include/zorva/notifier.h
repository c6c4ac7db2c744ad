// Notifier chains: callbacks run on an event.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/spinlock.h>

struct notifier_block {
	int (*notifier_call)(struct notifier_block *nb, unsigned long action, void *data);
	struct notifier_block *next;
	int priority;
};

struct atomic_notifier_head {
	spinlock_t lock;
	struct notifier_block *head;
};

#define ATOMIC_NOTIFIER_INIT(name) {__SPIN_LOCK_UNLOCKED(name.lock), nullptr}

// Callers may sleep. (Interim: the chain's semaphore comes with the chains.)
struct blocking_notifier_head {
	struct notifier_block *head;
};

#define BLOCKING_NOTIFIER_INIT(name) {nullptr}

// Callers provide their own locking.
struct raw_notifier_head {
	struct notifier_block *head;
};

#define RAW_NOTIFIER_INIT(name) {nullptr}
#define RAW_NOTIFIER_HEAD(name) struct raw_notifier_head name = RAW_NOTIFIER_INIT(name)

#define NOTIFY_DONE 0x0000
#define NOTIFY_OK 0x0001
#define NOTIFY_STOP_MASK 0x8000

__BEGIN_C
int atomic_notifier_call_chain(struct atomic_notifier_head *nh, unsigned long val, void *v);
// Adds a callback to the chain, ordered by priority.
int atomic_notifier_chain_register(struct atomic_notifier_head *nh, struct notifier_block *nb);
__END_C

// The die chain: told of every oops before it is reported.
#define DIE_OOPS 1
#define NOTIFY_STOP (NOTIFY_OK | NOTIFY_STOP_MASK)

struct pt_regs;

__BEGIN_C
int notify_die(int event, const char *str, struct pt_regs *regs, long err, int trap, int sig);
int atomic_notifier_chain_register(struct atomic_notifier_head *nh, struct notifier_block *nb);
int atomic_notifier_chain_unregister(struct atomic_notifier_head *nh, struct notifier_block *nb);
int blocking_notifier_call_chain(struct blocking_notifier_head *nh, unsigned long val, void *v);
int blocking_notifier_chain_register(struct blocking_notifier_head *nh, struct notifier_block *nb);
int blocking_notifier_chain_unregister(struct blocking_notifier_head *nh, struct notifier_block *nb);
// Raw chains: 0, or -ENOENT when unregistering an entry not on the chain;
// the call returns the last callback's result (0 when none ran).
int raw_notifier_chain_register(struct raw_notifier_head *nh, struct notifier_block *nb);
int raw_notifier_chain_unregister(struct raw_notifier_head *nh, struct notifier_block *nb);
int raw_notifier_call_chain(struct raw_notifier_head *nh, unsigned long val, void *v);
__END_C
