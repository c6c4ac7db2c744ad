// Files and paths.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// The longest path, with its NUL.
#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

struct file;
struct inode;

// The operations of an open file. (Interim: the slots the code built so
// far fills; the file-system core extends the table.)
struct file_operations {
	int (*open)(struct inode *inode, struct file *file);
	ssize_t (*read)(struct file *file, char *buf, size_t count, long long *pos);
	ssize_t (*write)(struct file *file, const char *buf, size_t count, long long *pos);
	long long (*llseek)(struct file *file, long long offset, int whence);
	int (*release)(struct inode *inode, struct file *file);
};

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
