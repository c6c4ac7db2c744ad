// The file operations of sequential files on the host: tests drive the
// iterators themselves, so nothing is opened.
#include <zorva/errno.h>
#include <zorva/seq_file.h>

extern "C" {
int seq_open(struct file *, const struct seq_operations *) { return -ENODEV; }
ssize_t seq_read(struct file *, char *, size_t, long long *) { return -EBADF; }
long long seq_lseek(struct file *, long long, int) { return -EBADF; }
int seq_release(struct inode *, struct file *) { return 0; }
}
