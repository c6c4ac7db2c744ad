// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/interrupt.h>
#include <zorva/errno.h>

// No interrupt has a descriptor yet.
extern "C" int irq_set_affinity_notifier(unsigned int irq,
                                         struct irq_affinity_notifier_record *notify)
{
	TALVEK_PENDING();
	return -EINVAL;
}

// No interrupt has a descriptor yet, so no affinity can be changed.
extern "C" bool irq_can_set_affinity(unsigned int irq)
{
	TALVEK_PENDING();
	return false;
}

extern "C" int irq_set_affinity(unsigned int irq, const struct cpumask *mask)
{
	TALVEK_PENDING();
	return -EINVAL;
}
