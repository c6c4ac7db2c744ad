// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

void arm64_pgd_cache_setup(void)
{
	TALVEK_PENDING();
}

}
