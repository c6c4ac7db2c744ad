// The lock validator's records and entry points as every lock sees them:
// each lock embeds a map that names its class, and reports each acquisition
// and release through lock_acquire and lock_release.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// The caller's return address, the "ip" a lock passes to the validator.
#ifndef _RET_IP_
#define _RET_IP_ ((unsigned long)__builtin_return_address(0))
#endif

#define MAX_LOCKDEP_SUBCLASSES 8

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

// What pinning a held lock returns: the holder passes it back to unpin, so
// that a function that drops the lock behind its caller's back is caught.
struct pin_cookie {
	unsigned int val;
};

struct task_struct;

__BEGIN_C
void lockdep_init_map(struct lockdep_map *map, const char *name, struct lockdep_class_key *key,
                      int subclass);
void lock_acquire(struct lockdep_map *map, unsigned int subclass, int trylock, int read, int check,
                  struct lockdep_map *nest_lock, unsigned long ip);
void lock_release(struct lockdep_map *map, int nested, unsigned long ip);
void debug_check_no_locks_freed(const void *from, unsigned long len);
void trace_hardirqs_on(void);
void trace_hardirqs_off(void);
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
__END_C

__BEGIN_C
void lockdep_print_limits(void);
__END_C

__BEGIN_C
// Reports every lock the exiting task still holds.
void debug_check_no_locks_held(void);
__END_C
