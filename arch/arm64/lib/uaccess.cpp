// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/uaccess.h>

extern "C" {

// Until the user-copy routines exist nothing is copied.
unsigned long __arch_copy_from_user(void *to, const void __user *from, unsigned long n)
{
	TALVEK_PENDING();
	return n;
}

unsigned long __arch_copy_to_user(void __user *to, const void *from, unsigned long n)
{
	TALVEK_PENDING();
	return n;
}

}
