// Low-resolution timers on the timer wheel: a function called with its
// argument some ticks (jiffies) from now.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/lockdep.h>

struct wheel_timer {
	struct hash_chain_node entry; // bucket link; pprev null when not queued
	unsigned long expires;        // absolute expiry in jiffies
	void (*function)(unsigned long data);
	unsigned long data;
	u32 flags; // CPU, deferrable, pinned, interrupt-safe, bucket
	struct lockdep_map lockdep_map;
};

#define TIMER_DEFERRABLE 0x00080000
#define TIMER_PINNED 0x00100000
#define TIMER_IRQSAFE 0x00200000

__BEGIN_C
void init_timer_key(struct wheel_timer *timer, unsigned int flags, const char *name,
                    struct lockdep_class_key *key);
// Arms or re-arms the timer; 1 when it was pending before, else 0.
int mod_timer(struct wheel_timer *timer, unsigned long expires);
int del_timer_sync(struct wheel_timer *timer);
// A relative delay rounded so that it expires on a whole second.
unsigned long round_jiffies_relative(unsigned long j);
__END_C

#define setup_timer(timer, fn, arg)                                                    \
	do {                                                                               \
		static struct lockdep_class_key __key;                                         \
		init_timer_key((timer), 0, #timer, &__key);                                    \
		(timer)->function = (fn);                                                      \
		(timer)->data = (arg);                                                         \
	} while (0)

__BEGIN_C
void timer_wheel_setup(void);
__END_C
