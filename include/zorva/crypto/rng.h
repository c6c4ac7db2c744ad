// Random-number generators of the crypto API (the deterministic generators
// and the jitter entropy source): registration, allocation, seeding, and the
// default generator that kernel users borrow for random IVs and salts.
#pragma once

#include <zorva/crypto/algapi.h>
#include <zorva/mutex.h>

struct crypto_rng;

struct rng_alg {
	int (*generate)(struct crypto_rng *tfm, const u8 *src, unsigned int slen, u8 *dst, unsigned int dlen);
	int (*seed)(struct crypto_rng *tfm, const u8 *seed, unsigned int slen);
	// Installs test entropy (the deterministic generators' self-tests).
	void (*set_ent)(struct crypto_rng *tfm, const u8 *data, unsigned int len);
	unsigned int seedsize;  // the seed a full reset wants
	struct crypto_alg base;
};

// The RNG transform is the generic transform.
struct crypto_rng {
	struct crypto_tfm base;
};

__BEGIN_C
extern const struct crypto_type crypto_rng_type;
extern struct crypto_rng *crypto_default_rng;
extern struct mutex crypto_default_rng_lock;

int crypto_register_rng(struct rng_alg *alg);
void crypto_unregister_rng(struct rng_alg *alg);
int crypto_register_rngs(struct rng_alg *algs, int count);
void crypto_unregister_rngs(struct rng_alg *algs, int count);
struct crypto_rng *crypto_alloc_rng(const char *alg_name, u32 type, u32 mask);
// Seeds the generator; with no seed but a length, from the system pool.
int crypto_rng_reset(struct crypto_rng *tfm, const u8 *seed, unsigned int slen);
int crypto_get_default_rng(void);
void crypto_put_default_rng(void);
int crypto_del_default_rng(void);
__END_C

static inline struct crypto_tfm *crypto_rng_tfm(struct crypto_rng *tfm) { return &tfm->base; }
static inline struct rng_alg *__crypto_rng_alg(struct crypto_alg *alg) { return container_of(alg, struct rng_alg, base); }
static inline struct rng_alg *crypto_rng_alg(struct crypto_rng *tfm) { return __crypto_rng_alg(crypto_rng_tfm(tfm)->alg); }
static inline void crypto_free_rng(struct crypto_rng *tfm) { crypto_destroy_tfm(tfm, crypto_rng_tfm(tfm)); }
static inline void *crypto_rng_ctx(struct crypto_rng *tfm) { return crypto_tfm_ctx(&tfm->base); }
static inline unsigned int crypto_rng_seedsize(struct crypto_rng *tfm) { return crypto_rng_alg(tfm)->seedsize; }
static inline int crypto_rng_generate(struct crypto_rng *tfm, const u8 *src, unsigned int slen, u8 *dst,
                                      unsigned int dlen)
{
	return crypto_rng_alg(tfm)->generate(tfm, src, slen, dst, dlen);
}
static inline int crypto_rng_get_bytes(struct crypto_rng *tfm, u8 *rdata, unsigned int dlen)
{
	return crypto_rng_generate(tfm, nullptr, 0, rdata, dlen);
}
static inline void crypto_rng_set_entropy(struct crypto_rng *tfm, const u8 *data, unsigned int len)
{
	crypto_rng_alg(tfm)->set_ent(tfm, data, len);
}
