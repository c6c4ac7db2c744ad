// The lock validator's entry points (placeholders until the validator exists).
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/lockdep.h>

extern "C" {

void trace_hardirqs_on(void)
{
	TALVEK_PENDING_QUIET();
}

void trace_hardirqs_off(void)
{
	TALVEK_PENDING_QUIET();
}

void lockdep_print_limits(void)
{
	TALVEK_PENDING();
}

void lockdep_init_map(struct lockdep_map *map, const char *name, struct lockdep_class_key *key,
                      int subclass)
{
	TALVEK_PENDING_QUIET();
}

void lock_acquire(struct lockdep_map *map, unsigned int subclass, int trylock, int read, int check,
                  struct lockdep_map *nest_lock, unsigned long ip)
{
	TALVEK_PENDING_QUIET();
}

void lock_release(struct lockdep_map *map, int nested, unsigned long ip)
{
	TALVEK_PENDING_QUIET();
}

void debug_check_no_locks_freed(const void *from, unsigned long len)
{
	TALVEK_PENDING();
}


// Until the validator exists no lock is tracked: pins carry nothing and the
// reports have nothing to show.
struct pin_cookie lock_pin_lock(struct lockdep_map *map)
{
	TALVEK_PENDING_QUIET();
	return {0};
}

void lock_unpin_lock(struct lockdep_map *map, struct pin_cookie cookie)
{
	TALVEK_PENDING_QUIET();
}

void lock_repin_lock(struct lockdep_map *map, struct pin_cookie cookie)
{
	TALVEK_PENDING_QUIET();
}

void lock_set_class(struct lockdep_map *map, const char *name, struct lockdep_class_key *key,
                    unsigned int subclass, unsigned long ip)
{
	TALVEK_PENDING_QUIET();
}

void debug_show_held_locks(struct task_struct *task)
{
	TALVEK_PENDING();
}

void print_irqtrace_events(struct task_struct *task)
{
	TALVEK_PENDING();
}

}

extern "C" void debug_check_no_locks_held(void)
{
	TALVEK_PENDING();
}
