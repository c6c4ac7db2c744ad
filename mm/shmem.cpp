// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/shmem_fs.h>
#include <zorva/errno.h>

// tmpfs cannot be registered until the file system core exists.
extern "C" int shmem_boot_setup(void)
{
	TALVEK_PENDING();
	return -ENOSYS;
}
