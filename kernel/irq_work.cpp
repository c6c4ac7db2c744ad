// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/irq_work.h>

extern "C" {

bool irq_work_queue(struct irq_work *work)
{
	TALVEK_PENDING();
	return false;
}

}
