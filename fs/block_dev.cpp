// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/fs.h>

extern "C" {

unsigned long nr_blockdev_pages(void)
{
	TALVEK_PENDING();
	return 0;
}

}
