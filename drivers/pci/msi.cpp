// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/pci.h>

// The PCI MSI layer does not exist yet: no domain can be made for it.
extern "C" struct irq_domain *pci_msi_create_irq_domain(struct fwnode_handle *fwnode,
                                                        struct msi_domain_spec *info,
                                                        struct irq_domain *parent)
{
	TALVEK_PENDING();
	return nullptr;
}
