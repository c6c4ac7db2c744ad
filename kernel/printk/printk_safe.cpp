// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

void printk_percpu_setup(void)
{
	TALVEK_PENDING();
}

}

extern "C" void printk_safe_flush_on_panic(void)
{
	TALVEK_PENDING();
}
