// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

extern "C" {

unsigned long long memparse(const char *ptr, char **retptr)
{
	TALVEK_PENDING();
	if (retptr)
		*retptr = (char *)ptr;
	return 0;
}

}
