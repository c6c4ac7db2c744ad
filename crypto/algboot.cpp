// Boot-time registration of the built-in algorithms and templates, in one
// fixed order at the device level of the initcalls: each registration is
// tested by the crypto manager as it happens, so the order also decides
// which inner algorithms exist when a later test looks one up. A failing
// step is reported and leaves the system without those algorithms; the
// steps after it still run. Each step has a removal that undoes it, run in
// reverse order, which the built-in kernel never needs.
#include <asm/crypto_aes.h>
#include <zorva/crypto/aes.h>
#include <zorva/crypto/crc.h>
#include <zorva/crypto/drbg.h>
#include <zorva/crypto/jitterentropy.h>
#include <zorva/crypto/ghash.h>
#include <zorva/crypto/hmac.h>
#include <zorva/crypto/md5.h>
#include <zorva/crypto/modes.h>
#include <zorva/crypto/null.h>
#include <zorva/crypto/sha.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/init.h>
#include <zorva/errno.h>

namespace {

struct crypto_boot_step {
	const char *what;
	int (*init)(void);
	void (*exit)(void);
};

constexpr crypto_boot_step kSteps[] = {
	// The arm64 implementations first.
	{"aes-ce", aes_ce_cipher_init, aes_ce_cipher_fini},
	{"aes-ce modes", aes_ce_modes_init, aes_ce_modes_fini},
	{"aes-arm64", aes_arm64_init, aes_arm64_fini},
	// The portable ones.
	{"hmac", hmac_module_init, hmac_module_exit},
	{"null algorithms", crypto_null_mod_init, crypto_null_mod_fini},
	{"md5", md5_mod_init, md5_mod_fini},
	{"sha1", sha1_generic_mod_init, sha1_generic_mod_fini},
	{"sha256/sha224", sha256_generic_mod_init, sha256_generic_mod_fini},
	{"ecb", crypto_ecb_module_init, crypto_ecb_module_exit},
	{"cbc", crypto_cbc_module_init, crypto_cbc_module_exit},
	{"ctr/rfc3686", crypto_ctr_module_init, crypto_ctr_module_exit},
	{"gcm", crypto_gcm_module_init, crypto_gcm_module_exit},
	{"aes-generic", aes_generic_init, aes_generic_fini},
	{"crc32c", crc32c_mod_init, crc32c_mod_fini},
	{"crct10dif", crct10dif_mod_init, crct10dif_mod_fini},
	{"lzo", lzo_mod_init, lzo_mod_fini},
	{"drbg", drbg_init, drbg_exit},
	{"jitterentropy", jent_mod_init, jent_mod_exit},
	{"ghash", ghash_mod_init, ghash_mod_exit},
};

} // namespace

extern "C" int __init crypto_algs_init(void)
{
	for (const crypto_boot_step &step : kSteps) {
		int err = step.init();
		// -ENODEV: this CPU lacks what the implementation needs; -EFAULT:
		// the counter is too coarse for the jitter source (reported there).
		if (err && err != -ENODEV && err != -EFAULT)
			pr_warn("crypto: registering %s failed (%d)\n", step.what, err);
	}
	return 0;
}
device_initcall(crypto_algs_init);
