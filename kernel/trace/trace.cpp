// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/ftrace.h>

extern "C" {

void tracing_early_setup(void)
{
	TALVEK_PENDING();
}

}

extern "C" void tracing_off(void)
{
	TALVEK_PENDING();
}

extern "C" void disable_trace_on_warning(void)
{
	TALVEK_PENDING();
}
