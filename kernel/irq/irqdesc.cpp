// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/interrupt.h>

extern "C" {

void irq_desc_early_setup(void)
{
	TALVEK_PENDING();
}

}
