// Stack dumps (placeholder until the stack-dump printer exists).
#include <zorva/types.h>
#include <zorva/pending.h>

extern "C" void stack_dump_set_platform_text(const char *fmt, ...)
{
	TALVEK_PENDING();
}
