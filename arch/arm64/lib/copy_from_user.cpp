// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/types.h>

extern "C" {

unsigned long __arch_copy_from_user(void *to, const void *from, unsigned long n)
{
	TALVEK_PENDING();
	return n;
}

}
