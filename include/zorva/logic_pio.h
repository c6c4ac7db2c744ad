// Logical I/O ports: I/O ranges of hosts, memory-mapped or reached through
// the host's own accessors, numbered in one port space.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>

struct fwnode_handle;

#define LOGIC_PIO_INDIRECT 0  // reached through the host's accessors
#define LOGIC_PIO_CPU_MMIO 1  // memory-mapped by the CPU

struct logic_pio_host_ops;

struct logic_pio_range {
	struct list_head list;
	struct fwnode_handle *fwnode;
	resource_size_t hw_start;
	resource_size_t io_start;
	resource_size_t size;
	unsigned long flags;  // LOGIC_PIO_*
	void *hostdata;
	const struct logic_pio_host_ops *ops;
};

__BEGIN_C
// The range registered for a host, or none.
struct logic_pio_range *logic_pio_find_by_fwnode(struct fwnode_handle *fwnode);
// The port of an indirect host's address; all ones when it has none.
unsigned long logic_pio_hw_to_pio(struct fwnode_handle *fwnode, resource_size_t hw_addr,
                                  resource_size_t size);
__END_C
