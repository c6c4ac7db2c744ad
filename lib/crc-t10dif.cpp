// The T10 DIF CRC through the crypto API's "crct10dif" hash, so that an
// accelerated implementation serves it where one is registered. When no
// transform could be had at start-up, the fallback key routes every call to
// the table routine instead.
#include <zorva/crc-t10dif.h>
#include <zorva/crypto/hash.h>
#include <zorva/jump_label.h>
#include <zorva/init.h>
#include <zorva/err.h>
#include <zorva/bug.h>

static struct crypto_shash *crct10dif_tfm;
static struct static_key crct10dif_fallback = STATIC_KEY_INIT_FALSE;

extern "C" u16 crc_t10dif_update(u16 crc, const unsigned char *buffer, size_t len)
{
	// The descriptor with its 16-bit running CRC right behind it.
	alignas(struct shash_desc) u8 desc_buf[sizeof(struct shash_desc) + sizeof(u16)];
	struct shash_desc *desc = (struct shash_desc *)desc_buf;

	if (static_key_false(&crct10dif_fallback))
		return crc_t10dif_generic(crc, buffer, len);

	desc->tfm = crct10dif_tfm;
	desc->flags = 0;
	*(u16 *)shash_desc_ctx(desc) = crc;

	int err = crypto_shash_update(desc, buffer, (unsigned int)len);
	BUG_ON(err);

	return *(u16 *)shash_desc_ctx(desc);
}

extern "C" u16 crc_t10dif(const unsigned char *buffer, size_t len)
{
	return crc_t10dif_update(0, buffer, len);
}

extern "C" int crc_t10dif_mod_init(void)
{
	crct10dif_tfm = crypto_alloc_shash("crct10dif", 0, 0);
	if (IS_ERR(crct10dif_tfm)) {
		static_key_slow_inc(&crct10dif_fallback);
		crct10dif_tfm = nullptr;
	}
	return 0;
}
device_initcall(crc_t10dif_mod_init);

// Tear-down when the CRC is built as a module; a built-in copy keeps its
// transform for good.
extern "C" void crc_t10dif_mod_fini(void) { crypto_free_shash(crct10dif_tfm); }
