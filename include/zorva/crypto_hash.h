// Synchronous message digests of the crypto API (the shash frontend): a
// transform handle per algorithm instance and a caller-supplied descriptor
// that carries the running state.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct crypto_shash;

// The descriptor: the transform, the request flags, then the algorithm's
// running state (descsize bytes, aligned to 128).
struct shash_desc {
	struct crypto_shash *tfm;
	u32 flags;
	alignas(128) u8 __ctx[];
};

__BEGIN_C
struct crypto_shash *crypto_alloc_shash(const char *alg_name, u32 type, u32 mask);
int crypto_shash_update(struct shash_desc *desc, const u8 *data, unsigned int len);
void crypto_free_shash(struct crypto_shash *tfm);
__END_C

static inline void *shash_desc_ctx(struct shash_desc *desc) { return desc->__ctx; }
