// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/random.h>

extern "C" {

void add_device_randomness(const void *buf, unsigned int len)
{
	TALVEK_PENDING();
}

void get_random_bytes(void *buf, int len)
{
	TALVEK_PENDING();
}

// Until the input pool exists interrupt timings are not collected.
void add_interrupt_randomness(int irq, int irq_flags)
{
	TALVEK_PENDING();
}

}
