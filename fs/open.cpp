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

#include <zorva/fs.h>
#include <zorva/errno.h>

extern "C" {

// No file exists until the file system core does.
int do_open_cwd(const char *path, int flags, int mode)
{
	TALVEK_PENDING();
	return -ENOENT;
}

int fd_dup(int fd)
{
	TALVEK_PENDING();
	return -EBADF;
}

int path_access_check(const char *path, int mode)
{
	TALVEK_PENDING();
	return -ENOENT;
}

}
