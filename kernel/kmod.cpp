// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/kmod.h>
#include <zorva/errno.h>

// No user-space helper can be started yet: the helper program is not found.
extern "C" int __request_module(bool wait, const char *fmt, ...)
{
	TALVEK_PENDING();
	return -ENOENT;
}
