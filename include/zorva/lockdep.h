// The lock validator's records and entry points as every lock sees them:
// each lock embeds a map that names its class, and reports each acquisition
// and release through lock_acquire and lock_release. The validator keeps, per
// task, the stack of locks held, and proves from every new sequence of held
// classes that no lock order, interrupt state or recursion can deadlock.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// The caller's return address, the "ip" a lock passes to the validator.
#ifndef _RET_IP_
#define _RET_IP_ ((unsigned long)__builtin_return_address(0))
#endif

#define MAX_LOCKDEP_SUBCLASSES 8
// Entries of a task's held-lock stack.
#define MAX_LOCK_DEPTH 48
// The subclass a second lock of one class takes when two are held in a
// fixed order (the second one nested in the first).
#define SINGLE_DEPTH_NESTING 1

// The static key that names a class: class (key, subclass) is identified by
// the address of sub-key number subclass, so a key must live in static
// storage.
struct lockdep_class_key {
	char subkeys[MAX_LOCKDEP_SUBCLASSES];
};

struct lockdep_class;

// Embedded in every lock. A static lock starts with no key; the validator
// then uses the map's own address on first use.
struct lockdep_map {
	struct lockdep_class_key *key;
	struct lockdep_class *class_cache[2];
	const char *name;
};

#define STATIC_LOCKDEP_MAP_INIT(_name, _key) {.key = (_key), .class_cache = {}, .name = (_name)}

// lock_acquire's read argument.
#define LOCKDEP_READ_EXCLUSIVE 0
#define LOCKDEP_READ_SHARED 1
#define LOCKDEP_READ_RECURSIVE 2

// One entry of a task's held-lock stack.
struct lockdep_held_lock {
	// The task's chain key before this entry was pushed.
	u64 prev_chain_key;
	unsigned long acquire_ip;
	struct lockdep_map *instance;
	// The outer lock the caller named, or null.
	struct lockdep_map *nest_lock;
	unsigned int class_idx : 13;    // 1-8191
	unsigned int irq_context : 2;   // 2 x in hardirq + in softirq
	unsigned int trylock : 1;
	unsigned int read : 2;          // LOCKDEP_READ_*
	unsigned int check : 1;         // fully validated
	unsigned int hardirqs_off : 1;  // interrupts were masked at acquisition
	unsigned int references : 12;   // folded acquisitions under a nest lock
	// Sum of the outstanding pin cookies.
	unsigned int pin_count;
};

// What pinning a held lock returns: the holder passes it back to unpin, so
// that a function that drops the lock behind its caller's back is caught.
struct pin_cookie {
	unsigned int val;
};

struct task_struct;

__BEGIN_C
// The key of classes that are never proved (class name
// "__lockdep_no_validate__").
extern struct lockdep_class_key __lockdep_no_validate__;
// 0 records every acquisition without proving it ("lockdep.prove_locking").
extern int prove_locking;

void lockdep_init_map(struct lockdep_map *map, const char *name, struct lockdep_class_key *key,
                      int subclass);
void lock_acquire(struct lockdep_map *map, unsigned int subclass, int trylock, int read, int check,
                  struct lockdep_map *nest_lock, unsigned long ip);
void lock_release(struct lockdep_map *map, int nested, unsigned long ip);
// 1 when the current task holds the lock (with that read value unless
// read is -1); 1 as well while the validator is recursing.
int lock_is_held_type(struct lockdep_map *map, int read);
// Turns a held exclusive lock into a shared one.
void lock_downgrade(struct lockdep_map *map, unsigned long ip);
void debug_check_no_locks_freed(const void *from, unsigned long len);
// Reports the locks the current task still holds (a task that exits).
void debug_check_no_locks_held(void);
void debug_show_all_locks(void);
// Interrupt-state tracking: just after interrupts are masked, just before
// they are unmasked; the _caller forms name the site themselves.
void trace_hardirqs_on(void);
void trace_hardirqs_off(void);
void trace_hardirqs_on_caller(unsigned long ip);
void trace_hardirqs_off_caller(unsigned long ip);
// Bottom halves: the last level left, the first level taken (interrupts
// masked).
void trace_softirqs_on(unsigned long ip);
void trace_softirqs_off(unsigned long ip);
// The interrupt and softirq entry code: the task enters and leaves
// hard-interrupt and softirq context.
void lockdep_hardirq_enter(void);
void lockdep_hardirq_exit(void);
void lockdep_softirq_enter(void);
void lockdep_softirq_exit(void);
// Pins a held lock across a callback that must not release it.
struct pin_cookie lock_pin_lock(struct lockdep_map *map);
void lock_unpin_lock(struct lockdep_map *map, struct pin_cookie cookie);
void lock_repin_lock(struct lockdep_map *map, struct pin_cookie cookie);
// Gives a held lock another class or subclass (after a nested double lock).
void lock_set_class(struct lockdep_map *map, const char *name, struct lockdep_class_key *key,
                    unsigned int subclass, unsigned long ip);
// Reports: the locks a task holds, and where interrupts were last switched.
void debug_show_held_locks(struct task_struct *task);
void print_irqtrace_events(struct task_struct *task);
// The suspicious-RCU-usage report (it does not switch the validator off).
void lockdep_rcu_suspicious(const char *file, const int line, const char *s);
// The check on the way back to user space: no lock may stay held.
void lockdep_sys_exit(void);
// Validation off / on again for the current task (nesting).
void lockdep_off(void);
void lockdep_on(void);
// A new task's validator fields: no lock held, soft interrupts enabled.
void lockdep_init_task(struct task_struct *task);
// Forgets every class whose key or name lies in [start, start + size)
// (memory that goes away, a module's).
void lockdep_free_key_range(void *start, unsigned long size);
// Forgets every class of the map's key.
void lockdep_reset_lock(struct lockdep_map *map);
// Clears the current task's held locks and the chain cache and switches
// lock debugging on again (tests).
void lockdep_reset(void);
// The boot lines: the validator's limits and the memory its tables take.
void lockdep_print_limits(void);
__END_C

// ---------------------------------------------------------------------------
// Annotations.

#define lockdep_set_class(lock, key) lockdep_init_map(&(lock)->dep_map, #key, key, 0)
#define lockdep_set_class_and_name(lock, key, name) lockdep_init_map(&(lock)->dep_map, name, key, 0)
#define lockdep_set_class_and_subclass(lock, key, sub)                                 \
	lockdep_init_map(&(lock)->dep_map, #key, key, sub)
#define lockdep_set_subclass(lock, sub)                                                \
	lockdep_init_map(&(lock)->dep_map, #lock, (lock)->dep_map.key, sub)
#define lockdep_set_novalidate_class(lock)                                             \
	lockdep_set_class_and_name(lock, &__lockdep_no_validate__, #lock)
#define lockdep_match_class(lock, key) lockdep_match_key(&(lock)->dep_map, key)

static inline int lockdep_match_key(struct lockdep_map *map, struct lockdep_class_key *key)
{
	return map->key == key;
}

// A map that is not a lock (a work item, a workqueue, reclaim) acquired and
// released to record a dependency.
#define lock_map_acquire(l) lock_acquire(l, 0, 0, LOCKDEP_READ_EXCLUSIVE, 1, nullptr, _THIS_IP_)
#define lock_map_acquire_read(l) lock_acquire(l, 0, 0, LOCKDEP_READ_RECURSIVE, 1, nullptr, _THIS_IP_)
#define lock_map_acquire_tryread(l) lock_acquire(l, 0, 1, LOCKDEP_READ_RECURSIVE, 1, nullptr, _THIS_IP_)
#define lock_map_release(l) lock_release(l, 1, _THIS_IP_)

#ifndef _THIS_IP_
#define _THIS_IP_ ({ __label__ __here; __here: (unsigned long)&&__here; })
#endif

// The map of a lock (locks that wrap another one give the inner map).
template <class L> static inline struct lockdep_map *lockdep_map_of(L *lock) { return &lock->dep_map; }

#define lock_is_held(map) lock_is_held_type(map, -1)
#define lockdep_is_held(lock) lock_is_held(lockdep_map_of(lock))
#define lockdep_is_held_type(lock, r) lock_is_held_type(lockdep_map_of(lock), (r))

// Assertions: each warns (once the validator is on and only while lock
// debugging is) when the current task does not hold the lock as said. The
// caller includes <zorva/bug.h> and <zorva/debug_locks.h>.
#define lockdep_assert_held(l)                                                         \
	do {                                                                               \
		WARN_ON(debug_locks && !lockdep_is_held(l));                                   \
	} while (0)
#define lockdep_assert_held_exclusive(l)                                               \
	do {                                                                               \
		WARN_ON(debug_locks && !lockdep_is_held_type(l, 0));                           \
	} while (0)
#define lockdep_assert_held_read(l)                                                    \
	do {                                                                               \
		WARN_ON(debug_locks && !lockdep_is_held_type(l, 1));                           \
	} while (0)
#define lockdep_assert_held_once(l)                                                    \
	do {                                                                               \
		WARN_ON_ONCE(debug_locks && !lockdep_is_held(l));                              \
	} while (0)

#define lockdep_pin_lock(l) lock_pin_lock(&(l)->dep_map)
#define lockdep_repin_lock(l, c) lock_repin_lock(&(l)->dep_map, (c))
#define lockdep_unpin_lock(l, c) lock_unpin_lock(&(l)->dep_map, (c))
