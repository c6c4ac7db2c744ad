// The fast pseudo-random generator: L'Ecuyer's maximally equidistributed
// combined Tausworthe generator LFSR113 (period about 2^113). Four
// components, each a linear feedback shift register over a 32-bit word, are
// stepped together and their outputs XORed. Each component needs a seed
// above a minimum (its low bits are dropped by the mask), so a smaller seed
// has the minimum added, and every seeding is followed by ten warm-up steps.
//
// Not for cryptography: the output reveals the state.
#include <zorva/random.h>
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/spinlock.h>
#include <zorva/sched.h>
#include <zorva/init.h>
#include <zorva/jiffies.h>
#include <zorva/timer.h>
#include <asm/irqflags.h>
#include <zorva/cpumask.h>
#include <zorva/percpu.h>

namespace {

constexpr u32 tausworthe(u32 s, unsigned int a, unsigned int b, u32 c, unsigned int d)
{
	return ((s & c) << d) ^ (((s << a) ^ s) >> b);
}

// A seed word below the component's minimum gets the minimum added.
constexpr u32 raise_to(u32 x, u32 m) { return x < m ? x + m : x; }

void prandom_warmup(struct rnd_state *state)
{
	for (int i = 0; i < 10; i++)
		prandom_u32_state(state);
}

// TEMPORARY: one state per CPU number until the per-CPU areas exist.
DEFINE_PER_CPU(struct rnd_state, net_rand_state);

struct rnd_state *this_cpu_state(void) { return this_cpu_ptr(&net_rand_state); }

} // namespace

extern "C" {

u32 prandom_u32_state(struct rnd_state *state)
{
	state->s1 = tausworthe(state->s1, 6, 13, 0xfffffffe, 18);
	state->s2 = tausworthe(state->s2, 2, 27, 0xfffffff8, 2);
	state->s3 = tausworthe(state->s3, 13, 21, 0xfffffff0, 7);
	state->s4 = tausworthe(state->s4, 3, 12, 0xffffff80, 13);
	return state->s1 ^ state->s2 ^ state->s3 ^ state->s4;
}

u32 prandom_u32(void)
{
	preempt_disable();
	u32 res = prandom_u32_state(this_cpu_state());
	preempt_enable();
	return res;
}

// Four bytes per value, written unaligned; the last, partial value gives its
// low bytes first.
void prandom_bytes_state(struct rnd_state *state, void *buf, size_t bytes)
{
	u8 *ptr = (u8 *)buf;

	while (bytes >= sizeof(u32)) {
		u32 v = prandom_u32_state(state);
		memcpy(ptr, &v, sizeof(v)); // little-endian
		ptr += sizeof(u32);
		bytes -= sizeof(u32);
	}
	if (bytes > 0) {
		u32 rem = prandom_u32_state(state);
		do {
			*ptr++ = (u8)rem;
			bytes--;
			rem >>= 8;
		} while (bytes > 0);
	}
}

void prandom_bytes(void *buf, size_t bytes)
{
	preempt_disable();
	prandom_bytes_state(this_cpu_state(), buf, bytes);
	preempt_enable();
}

// No lock: a draw on another CPU may see a half-updated state, which does
// not matter for this generator.
void prandom_seed(u32 entropy)
{
	unsigned int cpu;

	for_each_possible_cpu(cpu) {
		struct rnd_state *state = &per_cpu(net_rand_state, cpu);

		state->s1 = raise_to(state->s1 ^ entropy, 2U);
		prandom_warmup(state);
	}
}

void prandom_seed_full_state(struct rnd_state *pcpu_state)
{
	unsigned int cpu;

	for_each_possible_cpu(cpu) {
		struct rnd_state *state = per_cpu_ptr(pcpu_state, cpu);
		u32 seeds[4] = {};

		get_random_bytes(seeds, sizeof(seeds));
		state->s1 = raise_to(seeds[0], 2U);
		state->s2 = raise_to(seeds[1], 8U);
		state->s3 = raise_to(seeds[2], 16U);
		state->s4 = raise_to(seeds[3], 128U);
		prandom_warmup(state);
	}
}

}

namespace {

struct wheel_timer seed_timer;

// Mixes a little fresh entropy into all states every 40 to 79 seconds.
void prandom_reseed_timer_fn(unsigned long data)
{
	u32 entropy;

	get_random_bytes(&entropy, sizeof(entropy));
	prandom_seed(entropy);

	unsigned long seconds = 40 + prandom_u32_max(40);
	mod_timer(&seed_timer, jiffies + seconds * HZ);
}

void prandom_start_seed_timer(void)
{
	setup_timer(&seed_timer, prandom_reseed_timer_fn, 0);
	mod_timer(&seed_timer, jiffies + 40 * HZ);
}

// The full reseed late in boot. The try-lock skips a caller that finds
// another reseed running (the random driver may call back into here while
// it hands out the bytes); the latch lets the boot-time reseed happen once.
void prandom_reseed_once(void)
{
	static bool latch;
	static DEFINE_SPINLOCK(lock);
	unsigned long flags = arch_local_irq_save();

	if (!spin_trylock(&lock)) {
		arch_local_irq_restore(flags);
		return;
	}
	if (!latch) {
		latch = true;
		prandom_seed_full_state(&net_rand_state);
	}
	spin_unlock(&lock);
	arch_local_irq_restore(flags);
}

int prandom_reseed(void)
{
	prandom_reseed_once();
	prandom_start_seed_timer();
	return 0;
}

} // namespace

late_initcall(prandom_reseed);
