// The lock validator on the host: test processes run kernel code on many
// threads without the kernel's task records, so nothing is validated and
// every lock counts as held for the validator's assertions (as it does in
// the kernel while lock debugging is off). The validator's own logic is
// tested from its files directly (lockdep_test.cpp).
#include <zorva/lockdep.h>

extern "C" {
struct lockdep_class_key __lockdep_no_validate__;
int prove_locking = 1;

void lockdep_init_map(struct lockdep_map *map, const char *name, struct lockdep_class_key *key,
                      int subclass)
{
	map->name = name;
	map->key = key;
}
void lock_acquire(struct lockdep_map *, unsigned int, int, int, int, struct lockdep_map *, unsigned long) {}
void lock_release(struct lockdep_map *, int, unsigned long) {}
int lock_is_held_type(struct lockdep_map *, int) { return 1; }
void lock_downgrade(struct lockdep_map *, unsigned long) {}
void debug_check_no_locks_freed(const void *, unsigned long) {}
void debug_check_no_locks_held(void) {}
void debug_show_all_locks(void) {}
void trace_hardirqs_on(void) {}
void trace_hardirqs_off(void) {}
void trace_hardirqs_on_caller(unsigned long) {}
void trace_hardirqs_off_caller(unsigned long) {}
void trace_softirqs_on(unsigned long) {}
void trace_softirqs_off(unsigned long) {}
void lockdep_hardirq_enter(void) {}
void lockdep_hardirq_exit(void) {}
void lockdep_softirq_enter(void) {}
void lockdep_softirq_exit(void) {}
struct pin_cookie lock_pin_lock(struct lockdep_map *) { return {0}; }
void lock_unpin_lock(struct lockdep_map *, struct pin_cookie) {}
void lock_repin_lock(struct lockdep_map *, struct pin_cookie) {}
void lock_set_class(struct lockdep_map *, const char *, struct lockdep_class_key *, unsigned int, unsigned long) {}
void debug_show_held_locks(struct task_struct *) {}
void print_irqtrace_events(struct task_struct *) {}
void lockdep_rcu_suspicious(const char *, const int, const char *) {}
void lockdep_sys_exit(void) {}
void lockdep_off(void) {}
void lockdep_on(void) {}
void lockdep_init_task(struct task_struct *) {}
void lockdep_free_key_range(void *, unsigned long) {}
void lockdep_reset_lock(struct lockdep_map *) {}
void lockdep_reset(void) {}
void lockdep_print_limits(void) {}
}

// The lock-debugging switch and the oops flag the validator's checks read
// (the kernel keeps them in lib/debug_locks.cpp and kernel/panic.cpp).
extern "C" {
int debug_locks = 1;
int debug_locks_silent;
int oops_in_progress;
}
