// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/dma-iommu.h>

// No device sits behind a translating IOMMU yet: doorbells keep their
// physical addresses.
extern "C" void iommu_dma_msi_msg_remap(unsigned int irq, struct msi_msg *msg)
{
	TALVEK_PENDING();
}
