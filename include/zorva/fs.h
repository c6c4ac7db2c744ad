// Files and paths.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// The longest path, with its NUL.
#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

struct file;

__BEGIN_C
// Writes the path of an open file at the end of buf and returns its start,
// or an error pointer when it does not fit.
char *file_path(struct file *file, char *buf, int buflen);
// Queues a work item that syncs every file system.
void sync_emergency_queue(void);
// Pages of the block devices' page caches.
unsigned long nr_blockdev_pages(void);
__END_C

__BEGIN_C
void nsfs_setup(void);
__END_C
