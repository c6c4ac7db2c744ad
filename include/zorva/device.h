// Devices of the driver model, and the resources managed on their behalf.
// Only the fields the code built so far uses are here; the driver core
// extends the record.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/memblock.h>
#include <zorva/list.h>
#include <zorva/sysfs.h>
#include <zorva/gfp.h>

struct dt_node;
struct dma_map_ops;

// Limits of a device's DMA segments.
struct device_dma_parameters {
	unsigned int max_segment_size;
	unsigned long segment_boundary_mask;
};

struct device {
	struct device *parent;
	int numa_node;
	struct dt_node *of_node;   // the device-tree node it was made from, if any
	// The device's DMA pools (empty also while still zeroed: the driver
	// core initialises it with the device).
	struct list_head dma_pools;
	// The device's MSI descriptors, one per vector block (empty also while
	// still zeroed).
	struct list_head msi_list;
	// DMA: the operations the bus chose, the streaming mask (none: the
	// device reaches nothing), the coherent mask (0: 32 bits), the offset
	// of bus addresses below physical ones (in pages), the segment limits,
	// and whether the device snoops the CPU caches.
	const struct dma_map_ops *dma_ops;
	u64 *dma_mask;
	u64 coherent_dma_mask;
	unsigned long dma_pfn_offset;
	struct device_dma_parameters *dma_parms;
	bool dma_coherent;
};

// A sysfs attribute file of a device.
struct device_attribute {
	struct attribute attr;
	ssize_t (*show)(struct device *dev, struct device_attribute *attr, char *buf);
	ssize_t (*store)(struct device *dev, struct device_attribute *attr, const char *buf, size_t count);
};

static inline int dev_to_node(const struct device *dev) { return dev ? dev->numa_node : NUMA_NO_NODE; }

typedef void (*dr_release_t)(struct device *dev, void *res);
typedef int (*dr_match_t)(struct device *dev, void *res, void *match_data);

__BEGIN_C
// Managed resources: records of `size` bytes released with the device's
// driver, last added first.
void *devres_alloc_node(dr_release_t release, size_t size, gfp_t gfp, int nid);
void devres_free(void *res);
void devres_add(struct device *dev, void *res);
void *devres_find(struct device *dev, dr_release_t release, dr_match_t match, void *match_data);
int devres_destroy(struct device *dev, dr_release_t release, dr_match_t match, void *match_data);
int devres_release(struct device *dev, dr_release_t release, dr_match_t match, void *match_data);
void put_device(struct device *dev);
// Memory released with the device's driver; none on failure.
void *devm_kmalloc(struct device *dev, size_t size, gfp_t gfp);
// The device's name: its initial name if set, else its kernel object's.
const char *dev_name(const struct device *dev);

__printf(2, 3) void dev_err(const struct device *dev, const char *fmt, ...);
// An attribute file in the device's directory: 0 or an error.
int device_create_file(struct device *dev, const struct device_attribute *attr);
void device_remove_file(struct device *dev, const struct device_attribute *attr);

// Shutting the machine down.
void devices_shutdown_all(void);
void syscore_run_shutdown(void);
__END_C

#define devres_alloc(release, size, gfp) devres_alloc_node(release, size, gfp, NUMA_NO_NODE)

__BEGIN_C
// Creates the devices, buses, classes, firmware and hypervisor objects, the
// platform bus and the CPU and memory devices.
void driver_core_setup(void);
__END_C

static inline void *devm_kzalloc(struct device *dev, size_t size, gfp_t gfp)
{
	return devm_kmalloc(dev, size, gfp | __GFP_ZERO);
}
