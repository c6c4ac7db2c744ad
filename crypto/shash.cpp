// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/crypto_hash.h>
#include <zorva/err.h>
#include <zorva/errno.h>

extern "C" {

// No algorithm is registered yet: every look-up finds nothing.
struct crypto_shash *crypto_alloc_shash(const char *alg_name, u32 type, u32 mask)
{
	TALVEK_PENDING();
	return (struct crypto_shash *)ERR_PTR(-ENOENT);
}

int crypto_shash_update(struct shash_desc *desc, const u8 *data, unsigned int len)
{
	TALVEK_PENDING();
	return -ENOENT;
}

void crypto_free_shash(struct crypto_shash *tfm)
{
	TALVEK_PENDING();
}

}
