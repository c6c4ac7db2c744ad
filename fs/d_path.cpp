// Placeholders for services this file's owner provides once it is built.
#include <zorva/dcache.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/pending.h>

extern "C" {

char *d_path(const struct path *path, char *buf, int buflen)
{
	TALVEK_PENDING();
	return (char *)ERR_PTR(-ENAMETOOLONG);
}

}
