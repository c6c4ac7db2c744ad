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

struct mnt_namespace;
struct user_namespace;
struct fs_struct;
struct ns_common;

__BEGIN_C
// The old mount namespace with a reference unless CF_NEWNS asks for a new
// one; an error pointer on failure.
struct mnt_namespace *mnt_namespace_copy(unsigned long flags, struct mnt_namespace *old,
                                         struct user_namespace *user_ns, struct fs_struct *fs);
void mount_namespace_put(struct mnt_namespace *ns);
// The namespace behind a namespace file descriptor: -EBADF for a bad
// descriptor, -EINVAL when the file is not a namespace file.
struct ns_common *ns_file_get(int fd);
void ns_file_put(struct ns_common *ns);
__END_C

struct filename;

__BEGIN_C
// Opens path relative to the working directory and installs a descriptor;
// the descriptor or a negative error.
int do_open_cwd(const char *path, int flags, int mode);
// Duplicates the descriptor to the lowest free one.
int fd_dup(int fd);
// 0 when the path exists and is accessible with the mode.
int path_access_check(const char *path, int mode);
// A name record for the path walk from a kernel string.
struct filename *filename_from_kernel(const char *name);
// Replaces the current kernel thread's image by a user program; 0 when the
// program was loaded (the thread then returns to user mode in it).
int execve_from_kernel(struct filename *name, const char *const *argv, const char *const *envp);
__END_C
