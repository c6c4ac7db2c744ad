// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/umh.h>

extern "C" {

char **argv_split(gfp_t gfp, const char *str, int *argcp)
{
	TALVEK_PENDING();
	return nullptr;
}

void argv_free(char **argv)
{
	TALVEK_PENDING();
}

}
