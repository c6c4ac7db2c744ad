// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/of_device.h>

extern "C" {

int of_dma_configure(struct device *dev, struct dt_node *np, bool force_dma)
{
	TALVEK_PENDING();
	return 0;
}

}
