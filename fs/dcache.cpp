// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/dcache.h>

extern "C" {

void vfs_early_hash_setup(void)
{
	TALVEK_PENDING();
}

void vfs_caches_setup(void)
{
	TALVEK_PENDING();
}

}
