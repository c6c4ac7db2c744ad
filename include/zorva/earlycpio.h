// Finding a file in a cpio archive (newc format) held in memory, before any
// file system exists.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define MAX_CPIO_FILE_NAME 18

struct cpio_data {
	void *data;
	size_t size;
	char name[MAX_CPIO_FILE_NAME]; // the file name after the searched prefix
};

__BEGIN_C
// The first regular file whose name starts with `path`; *nextoff (when not
// null) gets the offset of the entry after it, to continue the search there.
// Nothing found: data null and size 0.
struct cpio_data cpio_find_file(const char *path, void *data, size_t len, long *nextoff);
__END_C
