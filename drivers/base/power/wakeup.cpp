// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/pm_wakeup.h>

// No suspend is ever in progress yet: nothing to abort or record.
extern "C" void pm_wakeup_irq_report(unsigned int irq)
{
	TALVEK_PENDING();
}
