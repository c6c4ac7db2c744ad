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
