// Low-resolution timers on the timer wheel: a function called with its
// argument some ticks (jiffies) from now, from the timer softirq of the CPU
// whose wheel holds it. Insertion and removal cost constant time; a timer
// fires up to one granularity of its wheel level late, never early.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/lockdep.h>

struct wheel_timer {
	struct hash_chain_node entry; // bucket link; pprev null when not queued
	unsigned long expires;        // absolute expiry in jiffies
	void (*function)(unsigned long data);
	unsigned long data;
	u32 flags; // CPU, migrating, deferrable, pinned, interrupt-safe, bucket
	struct lockdep_map lockdep_map;
};

// flags: bits 0-17 the CPU of the base, then the kind bits, and the bucket
// index the timer was last queued in from bit 22.
#define TIMER_CPUMASK 0x0003ffff
#define TIMER_MIGRATING 0x00040000
#define TIMER_BASEMASK (TIMER_CPUMASK | TIMER_MIGRATING)
#define TIMER_DEFERRABLE 0x00080000
#define TIMER_PINNED 0x00100000
#define TIMER_IRQSAFE 0x00200000
#define TIMER_ARRAYSHIFT 22
#define TIMER_ARRAYMASK 0xffc00000

static inline bool timer_pending(const struct wheel_timer *timer)
{
	return timer->entry.pprev != nullptr;
}

__BEGIN_C
void init_timer_key(struct wheel_timer *timer, unsigned int flags, const char *name,
                    struct lockdep_class_key *key);
// The same for a timer on the caller's stack; destroy_timer_on_stack
// before the frame goes.
void init_timer_on_stack_key(struct wheel_timer *timer, unsigned int flags, const char *name,
                             struct lockdep_class_key *key);
void destroy_timer_on_stack(struct wheel_timer *timer);
// Arms or re-arms the timer; 1 when it was pending before, else 0.
int mod_timer(struct wheel_timer *timer, unsigned long expires);
// As mod_timer, but only a pending timer is changed (0 otherwise).
int mod_timer_pending(struct wheel_timer *timer, unsigned long expires);
// Queues a timer that is not pending, at its stored expiry.
void add_timer(struct wheel_timer *timer);
void add_timer_on(struct wheel_timer *timer, int cpu);
// 1 when the timer was pending, 0 otherwise; a running callback is left
// alone.
int del_timer(struct wheel_timer *timer);
// -1 while the callback runs, otherwise as del_timer.
int try_to_del_timer_sync(struct wheel_timer *timer);
// As del_timer, and the callback is not running on return.
int del_timer_sync(struct wheel_timer *timer);

// Expiries rounded to whole seconds, so that timers that need no precision
// fire together (skewed by 3 jiffies per CPU).
unsigned long __round_jiffies(unsigned long j, int cpu);
unsigned long __round_jiffies_relative(unsigned long j, int cpu);
unsigned long round_jiffies(unsigned long j);
unsigned long round_jiffies_relative(unsigned long j);
unsigned long __round_jiffies_up(unsigned long j, int cpu);
unsigned long __round_jiffies_up_relative(unsigned long j, int cpu);
unsigned long round_jiffies_up(unsigned long j);
unsigned long round_jiffies_up_relative(unsigned long j);

// CPU hot-plug: a dead CPU's timers move to this CPU.
int wheel_cpu_dead(unsigned int cpu);

// The "timer_migration" sysctl value (0 or 1).
extern int sysctl_timer_migration;
// The wheel bases of every possible CPU and the timer softirq.
void timer_wheel_setup(void);
__END_C

#define __setup_timer_flags(timer, fn, arg, tflags)                                    \
	do {                                                                               \
		static struct lockdep_class_key __key;                                         \
		init_timer_key((timer), (tflags), #timer, &__key);                             \
		(timer)->function = (fn);                                                      \
		(timer)->data = (arg);                                                         \
	} while (0)

#define setup_timer(timer, fn, arg) __setup_timer_flags(timer, fn, arg, 0)
#define setup_deferrable_timer(timer, fn, arg) __setup_timer_flags(timer, fn, arg, TIMER_DEFERRABLE)
#define setup_pinned_timer(timer, fn, arg) __setup_timer_flags(timer, fn, arg, TIMER_PINNED)
