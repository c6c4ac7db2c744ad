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

}
