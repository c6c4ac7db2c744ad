// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

void printk_percpu_setup(void)
{
	TALVEK_PENDING();
}

}
