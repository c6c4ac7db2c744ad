// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/errno.h>
#include <zorva/kexec.h>

extern "C" {

void vmcoreinfo_printf(const char *fmt, ...)
{
	TALVEK_PENDING();
}

int parse_crashkernel(char *cmdline, unsigned long long system_ram, unsigned long long *crash_size,
                      unsigned long long *crash_base)
{
	TALVEK_PENDING();
	return -EINVAL;
}

}
