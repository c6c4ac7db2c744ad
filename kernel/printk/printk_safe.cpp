// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include "internal.h"

extern "C" {

void printk_percpu_setup(void)
{
	TALVEK_PENDING();
}

void printk_safe_section_enter(void)
{
	TALVEK_PENDING();
}

void printk_safe_section_exit(void)
{
	TALVEK_PENDING();
}

// Every message is in ordinary context until the per-CPU contexts exist.
int vprintk_dispatch(const char *fmt, va_list args)
{
	TALVEK_PENDING();
	return vprintk_default(fmt, args);
}

}

extern "C" void printk_safe_flush_on_panic(void)
{
	TALVEK_PENDING();
}
