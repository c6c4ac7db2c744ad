// FIPS mode: the "fips=" boot option sets `fips_enabled`, which the registry
// (module signature checks), the self-tests (failures are fatal), RSA (key
// sizes), the random generators and the arm64 AES drivers read. The
// read-only sysctl crypto.fips_enabled comes with the sysctl tables.
#include <zorva/crypto.h>
#include <zorva/init.h>
#include <zorva/kstrtox.h>
#include <zorva/printk.h>

extern "C" {
int fips_enabled;
}

namespace {

// A number in C notation: decimal, octal with a leading 0, hexadecimal
// with a leading 0x.
int __init fips_enable(char *str)
{
	fips_enabled = !!simple_strtoll(str, nullptr, 0);
	printk(KERN_INFO "fips mode: %s\n", fips_enabled ? "enabled" : "disabled");
	return 1;
}
__setup("fips=", fips_enable);

} // namespace
