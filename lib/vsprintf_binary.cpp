// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/sprintf.h>

extern "C" {

// Until the binary-argument formatter exists it produces no text.
int bstr_printf(char *buf, size_t size, const char *fmt, const u32 *bin_buf)
{
	TALVEK_PENDING();
	if (size)
		buf[0] = 0;
	return 0;
}

}
