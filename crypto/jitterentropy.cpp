// The CPU jitter entropy source "jitterentropy_rng": it times a fixed piece
// of work (a walk over a 2 KiB memory area and a folding loop) with the
// virtual counter and condenses the variation of the durations into bits
// (von Neumann unbiasing, a 64-bit LFSR pool, a stirring step with SHA-1's
// initial values). A start-up test decides whether the counter is fine
// enough; if not, the source is not offered.
#include <zorva/crypto/jitterentropy.h>
#include <zorva/crypto/rng.h>
#include <zorva/crypto/algapi.h>
#include <zorva/timekeeping.h>
#include <zorva/spinlock.h>
#include <zorva/string.h>
#include <zorva/printk.h>
#include <zorva/panic.h>
#include <zorva/slab.h>
#include <zorva/init.h>
#include <zorva/errno.h>
#include <asm/arch_timer.h>

namespace {

constexpr u32 JENT_DISABLE_STIR = 0x1;
constexpr u32 JENT_DISABLE_UNBIAS = 0x2;
constexpr u32 JENT_DISABLE_MEMORY_ACCESS = 0x4;
constexpr u32 JENT_MEMORY_BLOCKS = 64;
constexpr u32 JENT_MEMORY_BLOCKSIZE = 32;
constexpr u32 JENT_MEMORY_ACCESSLOOPS = 128;
constexpr u32 JENT_MEMORY_SIZE = JENT_MEMORY_BLOCKS * JENT_MEMORY_BLOCKSIZE;
constexpr int DATA_SIZE_BITS = 64;

// Start-up test results.
constexpr int JENT_ENOTIME = 1;
constexpr int JENT_ECOARSETIME = 2;
constexpr int JENT_ENOMONOTONIC = 3;
constexpr int JENT_EVARVAR = 5;
constexpr int JENT_EMINVARVAR = 6;
constexpr int TESTLOOPCOUNT = 300;
constexpr int CLEARCACHE = 100;

struct jent_collector {
	u64 data;
	u64 old_data;
	u64 prev_time;
	u64 last_delta;
	s64 last_delta2;
	unsigned int stuck : 1;
	unsigned int osr;
	unsigned int stir : 1;
	unsigned int disable_unbias : 1;
	u8 *mem;
	unsigned int memlocation;
	unsigned int memblocks;
	unsigned int memblocksize;
	unsigned int memaccessloops;
};

struct jitterentropy {
	spinlock_t jent_lock;
	struct jent_collector *entropy_collector;
};

inline u64 rol64(u64 x, unsigned int n) { return (x << n) | (x >> (64 - n)); }

// An instruction barrier and the virtual counter; the monotonic clock when
// the counter reads 0.
u64 jent_get_nstime()
{
	u64 tmp = arch_counter_read_cntvct();
	return tmp ? tmp : (u64)ktime_get_ns();
}

u64 jent_loop_shuffle(struct jent_collector *ec, unsigned int bits, unsigned int min)
{
	u64 time = jent_get_nstime();
	u64 shuffle = 0;
	u64 mask = (1ULL << bits) - 1;

	if (ec)
		time ^= ec->data;
	for (unsigned int i = 0; i < DATA_SIZE_BITS / bits; i++) {
		shuffle ^= time & mask;
		time >>= bits;
	}
	return shuffle + (1ULL << min);
}

// The parity of the delta, computed `count` times: the repetitions only
// take time.
u64 jent_fold_time(struct jent_collector *ec, u64 time, u64 *folded, u64 loop_cnt)
{
	u64 fold_loop_cnt = loop_cnt ? loop_cnt : jent_loop_shuffle(ec, 4, 0);
	u64 new_v = 0;

	for (u64 j = 0; j < fold_loop_cnt; j++) {
		new_v = 0;
		for (int i = 1; i <= DATA_SIZE_BITS; i++) {
			u64 tmp = time << (DATA_SIZE_BITS - i);
			tmp = tmp >> (DATA_SIZE_BITS - 1);
			new_v ^= tmp;
		}
		// Keep the compiler from dropping the repetitions.
		asm volatile("" : "+r"(new_v));
	}
	*folded = new_v;
	return fold_loop_cnt;
}

void jent_memaccess(struct jent_collector *ec, u64 loop_cnt)
{
	if (!ec || !ec->mem)
		return;
	unsigned int wrap = ec->memblocksize * ec->memblocks;
	u64 acc_loop_cnt = loop_cnt ? loop_cnt : jent_loop_shuffle(ec, 7, 0);

	for (u64 i = 0; i < ec->memaccessloops + acc_loop_cnt; i++) {
		volatile u8 *tmpval = ec->mem + ec->memlocation;
		*tmpval = (u8)((*tmpval + 1) & 0xff);
		ec->memlocation = (ec->memlocation + ec->memblocksize - 1) % wrap;
	}
}

void jent_stuck(struct jent_collector *ec, u64 current_delta)
{
	s64 delta2 = (s64)(ec->last_delta - current_delta);
	s64 delta3 = delta2 - ec->last_delta2;

	ec->last_delta = current_delta;
	ec->last_delta2 = delta2;
	if (!current_delta || !delta2 || !delta3)
		ec->stuck = 1;
}

u64 jent_measure_jitter(struct jent_collector *ec)
{
	u64 data = 0;

	jent_memaccess(ec, 0);
	u64 time = jent_get_nstime();
	u64 current_delta = time - ec->prev_time;
	ec->prev_time = time;
	jent_fold_time(ec, current_delta, &data, 0);
	jent_stuck(ec, current_delta);
	return data;
}

u64 jent_unbiased_bit(struct jent_collector *entropy_collector)
{
	for (;;) {
		u64 a = jent_measure_jitter(entropy_collector);
		u64 b = jent_measure_jitter(entropy_collector);
		if (a == b)
			continue;
		return a;
	}
}

// The Fibonacci LFSR x^64 + x^61 + x^56 + x^31 + x^28 + x^23 + 1.
u64 jent_lfsr(u64 data, u64 bit)
{
	data ^= bit;
	static const unsigned int taps[] = {63, 60, 55, 30, 27, 22};
	for (unsigned int tap : taps)
		data ^= (data >> tap) & 1;
	return rol64(data, 1);
}

void jent_stir_pool(struct jent_collector *entropy_collector)
{
	u64 constant = 0x67452301efcdab89ULL;
	u64 mixer = 0x98badcfe10325476ULL;

	for (int i = 0; i < DATA_SIZE_BITS; i++) {
		if ((entropy_collector->data >> i) & 1)
			mixer ^= constant;
		mixer = rol64(mixer, 1);
	}
	entropy_collector->data ^= mixer;
}

void jent_gen_entropy(struct jent_collector *ec)
{
	unsigned int k = 0;

	// Primes the previous time stamp.
	jent_measure_jitter(ec);

	for (;;) {
		u64 data = ec->disable_unbias ? jent_measure_jitter(ec) : jent_unbiased_bit(ec);

		if (ec->stuck) {
			ec->data ^= data;
			ec->stuck = 0;
			continue;
		}
		ec->data = jent_lfsr(ec->data, data);
		if (++k >= DATA_SIZE_BITS * ec->osr)
			break;
	}
	if (ec->stir)
		jent_stir_pool(ec);
}

void jent_fips_test(struct jent_collector *ec)
{
	if (!fips_enabled)
		return;
	if (!ec->old_data) {
		ec->old_data = ec->data;
		jent_gen_entropy(ec);
	}
	if (ec->data == ec->old_data)
		panic("jitterentropy: Duplicate output detected\n");
	ec->old_data = ec->data;
}

int jent_read_entropy(struct jent_collector *ec, u8 *data, unsigned int len)
{
	if (!ec)
		return -1;
	while (len > 0) {
		jent_gen_entropy(ec);
		jent_fips_test(ec);
		unsigned int tocopy = min(len, (unsigned int)(DATA_SIZE_BITS / 8));
		memcpy(data, &ec->data, tocopy);
		len -= tocopy;
		data += tocopy;
	}
	return 0;
}

void jent_entropy_collector_free(struct jent_collector *ec)
{
	if (!ec)
		return;
	kzfree(ec->mem);
	ec->mem = nullptr;
	kzfree(ec);
}

struct jent_collector *jent_entropy_collector_alloc(unsigned int osr, unsigned int flags)
{
	struct jent_collector *ec = (struct jent_collector *)kzalloc(sizeof(*ec), GFP_KERNEL);
	if (!ec)
		return nullptr;

	if (!(flags & JENT_DISABLE_MEMORY_ACCESS)) {
		ec->mem = (u8 *)kzalloc(JENT_MEMORY_SIZE, GFP_KERNEL);
		if (!ec->mem) {
			kzfree(ec);
			return nullptr;
		}
		ec->memblocksize = JENT_MEMORY_BLOCKSIZE;
		ec->memblocks = JENT_MEMORY_BLOCKS;
		ec->memaccessloops = JENT_MEMORY_ACCESSLOOPS;
	}

	ec->osr = osr ? osr : 1;
	ec->stir = !(flags & JENT_DISABLE_STIR);
	ec->disable_unbias = !!(flags & JENT_DISABLE_UNBIAS);

	// Fill the pool once.
	jent_gen_entropy(ec);
	return ec;
}

// ---- The RNG interface ----

int jent_kcapi_init(struct crypto_tfm *tfm)
{
	struct jitterentropy *rng = (struct jitterentropy *)crypto_tfm_ctx(tfm);

	rng->entropy_collector = jent_entropy_collector_alloc(1, 0);
	if (!rng->entropy_collector)
		return -ENOMEM;
	spin_lock_init(&rng->jent_lock);
	return 0;
}

void jent_kcapi_cleanup(struct crypto_tfm *tfm)
{
	struct jitterentropy *rng = (struct jitterentropy *)crypto_tfm_ctx(tfm);

	spin_lock(&rng->jent_lock);
	jent_entropy_collector_free(rng->entropy_collector);
	rng->entropy_collector = nullptr;
	spin_unlock(&rng->jent_lock);
}

int jent_kcapi_random(struct crypto_rng *tfm, const u8 *src, unsigned int slen, u8 *rdata, unsigned int dlen)
{
	struct jitterentropy *rng = (struct jitterentropy *)crypto_rng_ctx(tfm);

	spin_lock(&rng->jent_lock);
	int ret = jent_read_entropy(rng->entropy_collector, rdata, dlen);
	spin_unlock(&rng->jent_lock);
	return ret;
}

int jent_kcapi_reset(struct crypto_rng *tfm, const u8 *seed, unsigned int slen) { return 0; }

struct rng_alg jent_alg = {
	.generate = jent_kcapi_random,
	.seed = jent_kcapi_reset,
	.seedsize = 0,
	.base = {
		.ctxsize = sizeof(struct jitterentropy),
		.priority = 100,
		.name = "jitterentropy_rng",
		.driver_name = "jitterentropy_rng",
		.init = jent_kcapi_init,
		.exit = jent_kcapi_cleanup,
	},
};

} // namespace

extern "C" {

int jent_entropy_init(void)
{
	u64 delta_sum = 0, old_delta = 0;
	int time_backwards = 0, count_mod = 0;

	for (int i = 0; (TESTLOOPCOUNT + CLEARCACHE) > i; i++) {
		u64 folded = 0;
		u64 time = jent_get_nstime();
		jent_fold_time(nullptr, time, &folded, 1);
		u64 time2 = jent_get_nstime();

		if (!time || !time2)
			return JENT_ENOTIME;
		u64 delta = time2 - time;
		if (!delta)
			return JENT_ECOARSETIME;

		// The first passes only warm the caches.
		if (i < CLEARCACHE)
			continue;
		if (time2 <= time)
			time_backwards++;
		if (!((u32)delta % 100))
			count_mod++;
		delta_sum += delta > old_delta ? delta - old_delta : old_delta - delta;
		old_delta = delta;
	}

	if (time_backwards > 3)
		return JENT_ENOMONOTONIC;
	if (!delta_sum)
		return JENT_EVARVAR;
	if (delta_sum == 1)
		return JENT_EMINVARVAR;
	if (count_mod > (TESTLOOPCOUNT / 10 * 9))
		return JENT_ECOARSETIME;
	return 0;
}

int __init jent_mod_init(void)
{
	int ret = jent_entropy_init();
	if (ret) {
		pr_info("jitterentropy: Initialization failed with host not compliant with requirements: %d\n", ret);
		return -EFAULT;
	}
	return crypto_register_rng(&jent_alg);
}

void jent_mod_exit(void) { crypto_unregister_rng(&jent_alg); }
}
