// Placeholder for the pointer extensions. It is reached while the kernel log
// formats under its lock, so it stays quiet.
#include <zorva/pending.h>
#include "format_spec.h"

char *emit_pointer(const char *fmt, char *buf, char *end, void *ptr, format_spec spec)
{
	TALVEK_PENDING_QUIET();
	return buf;
}
