// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/uaccess.h>
#include <zorva/errno.h>

extern "C" long strncpy_from_user(char *dst, const char __user *src, long count)
{
	TALVEK_PENDING();
	return -EFAULT;
}

// Until the scanner exists every string reads as a fault.
extern "C" long strnlen_user(const char __user *s, long count)
{
	TALVEK_PENDING();
	return 0;
}
