// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/kdb.h>

extern "C" {

bool kdb_printk_capture_active(void)
{
	TALVEK_PENDING();
	return false;
}

int kdb_vprintf(int source, const char *fmt, va_list args)
{
	TALVEK_PENDING();
	return 0;
}

}
