// Files of the host read by the test build through semihosting (the
// emulator's SYS_OPEN, SYS_FLEN, SYS_READ and SYS_CLOSE), for suites whose
// inputs are made on the host at build time.
#pragma once

#include <zorva/types.h>

// The whole file `dir`/`name` in a vmalloc'd buffer with `slack` spare
// bytes after its end (the caller frees it with vfree); its length through
// `size`. Null when the file cannot be read.
void *host_file_read(const char *dir, const char *name, size_t *size, size_t slack);
