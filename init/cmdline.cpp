// Boot command line handlers (placeholders until the option parser exists).
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {
const char *boot_panic_kind;
const char *boot_panic_word;

void parse_early_options(void)
{
	TALVEK_PENDING();
}

int boot_unknown_option(char *param, char *val, const char *unused, void *arg)
{
	TALVEK_PENDING();
	return 0;
}

int boot_set_init_arg(char *param, char *val, const char *unused, void *arg)
{
	TALVEK_PENDING();
	return 0;
}
}
