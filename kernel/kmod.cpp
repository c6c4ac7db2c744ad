// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/kmod.h>
#include <zorva/errno.h>

// Without the module loader no module can be requested.
extern "C" int __request_module(bool wait, const char *fmt, ...)
{
	TALVEK_PENDING();
	return -ENOSYS;
}
