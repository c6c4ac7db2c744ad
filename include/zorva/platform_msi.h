// Message-signalled interrupts of platform (non-PCI) devices.
#pragma once

#include <zorva/compiler.h>

struct fwnode_handle;
struct irq_domain;
struct msi_domain_spec;

__BEGIN_C
// An MSI domain for platform devices over `parent`, or none.
struct irq_domain *platform_msi_domain_create(struct fwnode_handle *fwnode, struct msi_domain_spec *info,
                                              struct irq_domain *parent);
__END_C
