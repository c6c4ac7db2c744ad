// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

extern "C" {

void vmcoreinfo_printf(const char *fmt, ...)
{
	TALVEK_PENDING();
}

}
