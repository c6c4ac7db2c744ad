// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/seq_file.h>

extern "C" {

int seq_write(struct seq_file *seq, const void *data, size_t len)
{
	TALVEK_PENDING();
	return -1;
}

char *mangle_path(char *dst, const char *src, const char *esc)
{
	TALVEK_PENDING();
	return nullptr;
}

void seq_printf(struct seq_file *m, const char *fmt, ...)
{
	TALVEK_PENDING();
}

void seq_puts(struct seq_file *m, const char *s)
{
	TALVEK_PENDING();
}

void seq_putc(struct seq_file *m, char c)
{
	TALVEK_PENDING();
}

}

#include <zorva/errno.h>

extern "C" {

// Until the file-system core exists no sequential file can be opened.
int seq_open(struct file *file, const struct seq_operations *op)
{
	TALVEK_PENDING();
	return -ENODEV;
}

ssize_t seq_read(struct file *file, char *buf, size_t count, long long *pos)
{
	TALVEK_PENDING();
	return -EBADF;
}

long long seq_lseek(struct file *file, long long offset, int whence)
{
	TALVEK_PENDING();
	return -EBADF;
}

int seq_release(struct inode *inode, struct file *file)
{
	TALVEK_PENDING();
	return 0;
}

}

extern "C" {

int single_open(struct file *file, int (*show)(struct seq_file *m, void *v), void *data)
{
	TALVEK_PENDING();
	return -ENODEV;
}

int single_release(struct inode *inode, struct file *file)
{
	TALVEK_PENDING();
	return 0;
}

}
