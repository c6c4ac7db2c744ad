// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/pagemap.h>

extern "C" {

void pagecache_boot_setup(void)
{
	TALVEK_PENDING();
}

}
