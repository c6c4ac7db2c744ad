// Sequential files: the output buffer of a file whose content is produced
// in fragments.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct seq_file;

// The iterator of a sequential file: start at a position, step to the next
// record, end, and show one record. Positions are file offsets (64-bit).
struct seq_operations {
	void *(*start)(struct seq_file *m, long long *pos);
	void (*stop)(struct seq_file *m, void *v);
	void *(*next)(struct seq_file *m, void *v, long long *pos);
	int (*show)(struct seq_file *m, void *v);
};

__BEGIN_C
// Appends len bytes to the file's buffer; 0, or -1 when it overflows.
int seq_write(struct seq_file *seq, const void *data, size_t len);
// Copies the text at src to dst, writing each character of esc as a
// backslash and three octal digits; returns the end of the copy, or null
// when the copy would run into src.
char *mangle_path(char *dst, const char *src, const char *esc);
__END_C

struct file;
struct inode;

__BEGIN_C
// The file operations of a sequential file: open with the iterator, read
// through the buffer, seek, release.
int seq_open(struct file *file, const struct seq_operations *op);
ssize_t seq_read(struct file *file, char *buf, size_t count, long long *pos);
long long seq_lseek(struct file *file, long long offset, int whence);
int seq_release(struct inode *inode, struct file *file);
__END_C

__BEGIN_C
// Formatted and plain text, and one character, appended to the buffer.
__printf(2, 3) void seq_printf(struct seq_file *m, const char *fmt, ...);
void seq_puts(struct seq_file *m, const char *s);
void seq_putc(struct seq_file *m, char c);
__END_C

__BEGIN_C
// A sequential file whose whole content one show call produces.
int single_open(struct file *file, int (*show)(struct seq_file *m, void *v), void *data);
int single_release(struct inode *inode, struct file *file);
__END_C
