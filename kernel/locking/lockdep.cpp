// The lock validator's entry points (placeholders until the validator exists).
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

void trace_hardirqs_on(void)
{
	TALVEK_PENDING();
}

void trace_hardirqs_off(void)
{
	TALVEK_PENDING();
}

void lockdep_print_limits(void)
{
	TALVEK_PENDING();
}

}
