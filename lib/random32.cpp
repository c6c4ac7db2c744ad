// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/random.h>

extern "C" {

u32 prandom_u32(void)
{
	TALVEK_PENDING();
	return 0;
}

void prandom_bytes(void *buf, size_t nbytes)
{
	TALVEK_PENDING();
}

}
