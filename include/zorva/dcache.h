// Directory entries and path names.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct path;

__BEGIN_C
// Writes the path's name at the end of buf; returns its start, or an error
// pointer when it does not fit.
char *d_path(const struct path *path, char *buf, int buflen);
__END_C
