// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/fs.h>

extern "C" {

void nsfs_setup(void)
{
	TALVEK_PENDING();
}

}
