// Path printing on the host: a path is its name.
#include <cstring>
#include "host_services.h"
#include <zorva/dcache.h>
#include <zorva/err.h>
#include <zorva/errno.h>

extern "C" char *d_path(const struct path *path, char *buf, int buflen)
{
	size_t len = strlen(path->host_name) + 1;
	if (buflen < 0 || len > (size_t)buflen)
		return (char *)ERR_PTR(-ENAMETOOLONG);
	char *start = buf + buflen - len;
	memcpy(start, path->host_name, len);
	return start;
}
