// The fast pseudo-random generator (not for cryptography): a combined
// Tausworthe generator (L'Ecuyer's LFSR113) with one state per CPU for the
// shared stream; callers may keep states of their own.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct rnd_state {
	u32 s1, s2, s3, s4;
};

__BEGIN_C
u32 prandom_u32_state(struct rnd_state *state);
void prandom_bytes_state(struct rnd_state *state, void *buf, size_t nbytes);
u32 prandom_u32(void);
void prandom_bytes(void *buf, size_t nbytes);
// Mixes `entropy` into every possible CPU's state.
void prandom_seed(u32 entropy);
// Reseeds every possible CPU's state completely from the kernel's random
// generator; `pcpu_state` is a per-CPU state.
void prandom_seed_full_state(struct rnd_state *pcpu_state);

// The kernel's random generator.
void get_random_bytes(void *buf, int nbytes);
// Feeds the timing of one handled interrupt (its number and the request
// flags of the handlers that claimed it) into the input pool.
void add_interrupt_randomness(int irq, int irq_flags);
__END_C

// A pseudo-random value below ep_ro (scaled, not reduced modulo).
static inline u32 prandom_u32_max(u32 ep_ro) { return (u32)(((u64)prandom_u32() * ep_ro) >> 32); }

__BEGIN_C
void add_device_randomness(const void *buf, unsigned int len);
__END_C

struct module;

// A callback run once the input pool is fully seeded.
struct random_ready_callback {
	struct list_head list;
	void (*func)(struct random_ready_callback *rdy);
	struct module *owner;
};

__BEGIN_C
// Waits until the pool is fully seeded; 0, or a negative error when the
// wait was interrupted or cannot be served.
int wait_for_random_bytes(void);
// Runs the callback once the pool is seeded: 0 when it was queued,
// -EALREADY when the pool is seeded already.
int add_random_ready_callback(struct random_ready_callback *rdy);
void del_random_ready_callback(struct random_ready_callback *rdy);
__END_C
