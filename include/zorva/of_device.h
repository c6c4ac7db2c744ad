// Devices described by the device tree.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct device;
struct dt_node;

__BEGIN_C
// Sets up a device's DMA from its node.
int of_dma_configure(struct device *dev, struct dt_node *np, bool force_dma);
__END_C
