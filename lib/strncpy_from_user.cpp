// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/uaccess.h>
#include <zorva/errno.h>

extern "C" long strncpy_from_user(char *dst, const char __user *src, long count)
{
	TALVEK_PENDING();
	return -EFAULT;
}
