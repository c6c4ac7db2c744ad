// DMA through an IOMMU: what interrupt controllers need of it.
#pragma once

#include <zorva/compiler.h>

struct msi_msg;

__BEGIN_C
// Rewrites the doorbell address of a composed MSI message to its I/O
// virtual address when the device is behind a translating IOMMU domain.
void iommu_dma_msi_msg_remap(unsigned int irq, struct msi_msg *msg);
__END_C
