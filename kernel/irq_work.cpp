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

extern "C" {

// Nothing is ever queued until irq_work exists.
void irq_work_run_from_tick(void)
{
	TALVEK_PENDING();
}

bool irq_work_keeps_tick(void)
{
	TALVEK_PENDING();
	return false;
}

}
