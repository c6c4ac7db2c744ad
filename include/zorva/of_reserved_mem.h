// Reserved memory regions described by /reserved-memory.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct device;
struct dt_node;
struct rmem_region;

// What a region type installs for the devices that use its region.
struct rmem_region_ops {
	int (*device_init)(struct rmem_region *rmem, struct device *dev);
	void (*device_release)(struct rmem_region *rmem, struct device *dev);
};

// One region: its node in the boot blob, and where it lies. A size of 0
// marks a region still to be placed.
struct rmem_region {
	const char *name;
	unsigned long fdt_node;
	unsigned long phandle;
	const struct rmem_region_ops *ops;
	phys_addr_t base;
	phys_addr_t size;
	void *priv;
};

// The table holds at most this many regions.
#define MAX_RESERVED_REGIONS 32

// A region type's set-up, the data of its match entry.
typedef int (*rmem_setup_fn)(struct rmem_region *rmem);

__BEGIN_C
// Records a region met by the boot scan of the flattened tree (node offset,
// unit name, first range; base and size 0 for a region still to be placed).
void rmem_save_node(unsigned long node, const char *uname, phys_addr_t base, phys_addr_t size);
// Places and sets up the recorded regions, after the scan.
void rmem_boot_setup(void);
// Takes size bytes aligned to `align` from boot memory, inside [start, end)
// (end 0: anywhere); with `nomap` the range also leaves the memory map.
int rmem_boot_alloc(phys_addr_t size, phys_addr_t align, phys_addr_t start, phys_addr_t end,
                    bool nomap, phys_addr_t *res_base);

// Gives a device the region named by the index-th "memory-region" phandle
// of `np`, and takes it back.
int of_reserved_mem_device_init_by_idx(struct device *dev, struct dt_node *np, int idx);
void of_reserved_mem_device_release(struct device *dev);

// The set-up of "shared-dma-pool" regions (coherent DMA pools).
int rmem_dma_setup(struct rmem_region *rmem);

// The table, for inspection.
extern struct rmem_region rmem_regions[MAX_RESERVED_REGIONS];
extern int rmem_region_count;
__END_C
