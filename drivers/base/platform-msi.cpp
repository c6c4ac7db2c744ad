// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/platform_msi.h>

// Platform MSI does not exist yet: no domain can be made for it.
extern "C" struct irq_domain *platform_msi_domain_create(struct fwnode_handle *fwnode,
                                                         struct msi_domain_spec *info,
                                                         struct irq_domain *parent)
{
	TALVEK_PENDING();
	return nullptr;
}
