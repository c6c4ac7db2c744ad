// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/types.h>

extern "C" {

const char *kstrdup_const(const char *s, gfp_t flags)
{
	TALVEK_PENDING();
	return nullptr;
}

}
