// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/fs.h>
#include <zorva/err.h>
#include <zorva/errno.h>

extern "C" {

char *file_path(struct file *file, char *buf, int buflen)
{
	TALVEK_PENDING();
	return (char *)ERR_PTR(-ENOSYS);
}

}
