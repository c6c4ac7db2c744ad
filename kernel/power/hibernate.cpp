// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/suspend.h>
#include <zorva/errno.h>

extern "C" int hibernation_start(void)
{
	TALVEK_PENDING();
	return -EOPNOTSUPP;
}
