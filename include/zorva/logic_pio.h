// Logical I/O ports: I/O ranges of hosts, memory-mapped or reached through
// the host's own accessors, numbered in one port space. Memory-mapped
// ranges are packed from port 0 up to MMIO_UPPER_LIMIT; the 16 KiB above
// belong to hosts that serve their ports themselves.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>

struct fwnode_handle;

#define LOGIC_PIO_INDIRECT 0  // reached through the host's accessors
#define LOGIC_PIO_CPU_MMIO 1  // memory-mapped by the CPU

// A host driver's port accessors (width in bytes: 1, 2 or 4).
struct logic_pio_host_ops {
	u32 (*in)(void *hostdata, unsigned long addr, size_t dwidth);
	void (*out)(void *hostdata, unsigned long addr, u32 val, size_t dwidth);
	u32 (*ins)(void *hostdata, unsigned long addr, void *buffer, size_t dwidth, unsigned int count);
	void (*outs)(void *hostdata, unsigned long addr, const void *buffer, size_t dwidth,
	             unsigned int count);
};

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
// Registers a host's range and assigns its logical start: 0, -EINVAL,
// -EFAULT (overlapping memory-mapped ranges) or -E2BIG (no room). A host
// registered before keeps its range (0).
int logic_pio_add_range(struct logic_pio_range *range);
// The range registered for a host, or none.
struct logic_pio_range *logic_pio_find_by_fwnode(struct fwnode_handle *fwnode);
// The hardware address behind a port, or all ones.
resource_size_t logic_pio_to_hw_address(unsigned long pio);
// The port of an indirect host's address; all ones when it has none.
unsigned long logic_pio_hw_to_pio(struct fwnode_handle *fwnode, resource_size_t hw_addr,
                                  resource_size_t size);
// The port of a CPU address in a memory-mapped range, or all ones.
unsigned long logic_pio_from_cpu_address(resource_size_t addr);

u8 logic_inb(unsigned long addr);
u16 logic_inw(unsigned long addr);
u32 logic_inl(unsigned long addr);
void logic_outb(u8 value, unsigned long addr);
void logic_outw(u16 value, unsigned long addr);
void logic_outl(u32 value, unsigned long addr);
void logic_insb(unsigned long addr, void *buffer, unsigned int count);
void logic_insw(unsigned long addr, void *buffer, unsigned int count);
void logic_insl(unsigned long addr, void *buffer, unsigned int count);
void logic_outsb(unsigned long addr, const void *buffer, unsigned int count);
void logic_outsw(unsigned long addr, const void *buffer, unsigned int count);
void logic_outsl(unsigned long addr, const void *buffer, unsigned int count);
__END_C
