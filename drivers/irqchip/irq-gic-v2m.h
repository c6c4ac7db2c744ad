// The GICv2m frames' records, shared with the tests.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/ioport.h>

struct fwnode_handle;
struct irq_domain_operations;

// The message data is the SPI number minus `spi_offset`.
#define GICV2M_NEEDS_SPI_OFFSET 0x1U

struct v2m_data {
	struct list_head entry;
	struct fwnode_handle *fwnode;
	struct resource res;     // the frame's registers
	void *base;
	u32 spi_start;
	u32 nr_spis;
	u32 spi_offset;
	unsigned long *bm;       // SPIs in use
	u32 flags;
};

// The operations of the inner domain over the frames.
extern const struct irq_domain_operations gicv2m_domain_ops;

__BEGIN_C
// Adds a frame at `res` with SPIs [spi_start, spi_start + nr_spis) (both 0:
// as the frame's MSI_TYPER says).
int v2m_frame_add(struct fwnode_handle *fwnode, u32 spi_start, u32 nr_spis, struct resource *res);
// The first frame found, or none.
struct v2m_data *gicv2m_first_frame(void);
__END_C
