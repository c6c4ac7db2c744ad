// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include "format_spec.h"

char *emit_pointer(const char *fmt, char *buf, char *end, void *ptr, format_spec spec)
{
	TALVEK_PENDING();
	return buf;
}
