// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

extern "C" {

int kstrtoint(const char *s, unsigned int base, int *res)
{
	TALVEK_PENDING();
	return -22;
}

}
