// The T10 DIF CRC-16 as the synchronous hash "crct10dif"
// ("crct10dif-generic"), over the shared table routine.
#include <zorva/crypto/crc.h>
#include <zorva/crypto/hash.h>
#include <zorva/crc-t10dif.h>
#include <zorva/init.h>

namespace {

struct chksum_desc_ctx {
	u16 crc;
};

chksum_desc_ctx *t10_ctx(struct shash_desc *desc) { return (struct chksum_desc_ctx *)shash_desc_ctx(desc); }

int chksum_init(struct shash_desc *desc)
{
	t10_ctx(desc)->crc = 0;
	return 0;
}

int chksum_update(struct shash_desc *desc, const u8 *data, unsigned int length)
{
	t10_ctx(desc)->crc = crc_t10dif_generic(t10_ctx(desc)->crc, data, length);
	return 0;
}

// The running value in host order.
int chksum_final(struct shash_desc *desc, u8 *out)
{
	__builtin_memcpy(out, &t10_ctx(desc)->crc, sizeof(u16));
	return 0;
}

int chksum_finup(struct shash_desc *desc, const u8 *data, unsigned int len, u8 *out)
{
	u16 crc = crc_t10dif_generic(t10_ctx(desc)->crc, data, len);
	__builtin_memcpy(out, &crc, sizeof(crc));
	return 0;
}

int chksum_digest(struct shash_desc *desc, const u8 *data, unsigned int length, u8 *out)
{
	u16 crc = crc_t10dif_generic(0, data, length);
	__builtin_memcpy(out, &crc, sizeof(crc));
	return 0;
}

struct shash_alg alg = {
	.init = chksum_init,
	.update = chksum_update,
	.final = chksum_final,
	.finup = chksum_finup,
	.digest = chksum_digest,
	.descsize = sizeof(struct chksum_desc_ctx),
	.halg = {
		.digestsize = CRC_T10DIF_DIGEST_SIZE,
		.base = {
			.flags = CRYPTO_ALG_TYPE_SHASH,
			.blocksize = CRC_T10DIF_BLOCK_SIZE,
			.priority = 100,
			.name = "crct10dif",
			.driver_name = "crct10dif-generic",
		},
	},
};

} // namespace

extern "C" {
int __init crct10dif_mod_init(void) { return crypto_register_shash(&alg); }
void crct10dif_mod_fini(void) { crypto_unregister_shash(&alg); }
}
