// Reserved memory regions: the table of /reserved-memory regions filled by
// the boot scan, placement of the dynamic ones, their region types, and the
// run-time assignment of regions to devices.
#define pr_fmt(fmt) "OF: reserved mem: " fmt

#include <zorva/of_reserved_mem.h>
#include <zorva/of.h>
#include <zorva/of_fdt.h>
#include <zorva/of_device.h>
#include <zorva/memblock.h>
#include <zorva/printk.h>
#include <zorva/errno.h>
#include <zorva/list.h>
#include <zorva/mutex.h>
#include <zorva/slab.h>
#include <zorva/sort.h>
#include <zorva/string.h>

extern "C" {

struct rmem_region rmem_regions[MAX_RESERVED_REGIONS];
int rmem_region_count;

// A device using a region, from assignment to release.
struct rmem_assignment {
	struct device *dev;
	struct rmem_region *rmem;
	struct list_head list;
};

static LIST_HEAD(of_rmem_assigned_devices);
DEFINE_MUTEX(of_rmem_assigned_device_mutex);

void __init rmem_save_node(unsigned long node, const char *uname, phys_addr_t base,
                           phys_addr_t size)
{
	if (rmem_region_count >= MAX_RESERVED_REGIONS) {
		pr_err("not enough space all defined regions.\n");
		return;
	}
	struct rmem_region *rmem = &rmem_regions[rmem_region_count++];
	*rmem = {};
	rmem->name = uname;
	rmem->fdt_node = node;
	rmem->base = base;
	rmem->size = size;
}

int __init rmem_boot_alloc(phys_addr_t size, phys_addr_t align, phys_addr_t start, phys_addr_t end,
                           bool nomap, phys_addr_t *res_base)
{
	phys_addr_t base = memblock_alloc_in_range(size, align, 0, end, NUMA_NO_NODE, MEMBLOCK_NONE);
	if (!base)
		return -ENOMEM;
	// The allocator only honours the upper bound: a block below the
	// window is of no use to the region.
	if (base < start) {
		memblock_free(base, size);
		return -ENOMEM;
	}
	*res_base = base;
	if (nomap)
		return memblock_remove_region(base, size);
	return 0;
}

} // extern "C"

namespace {

// Region types, by the compatible string of the region's node.
const struct dt_match_entry rmem_types[] = {
	{.compatible = "shared-dma-pool", .data = (const void *)rmem_dma_setup},
	{},
};

u64 read_cells_of_len(const void *prop, int cells)
{
	const __be32 *p = (const __be32 *)prop;
	return of_fdt_read_cells(cells, &p);
}

void log_allocated(const char *uname, phys_addr_t base, phys_addr_t size)
{
	pr_debug("allocated memory for '%s' node: base %pa, size %ld MiB\n", uname, &base,
	         (long)(size >> 20));
}

} // namespace

extern "C" {

// Places a region that gives only its size; 0 or a negative error when the
// region is to be skipped.
int __init __reserved_mem_alloc_size(unsigned long node, const char *uname, phys_addr_t *res_base,
                                     phys_addr_t *res_size)
{
	const int na = dt_root_addr_cells, ns = dt_root_size_cells;
	int len;
	const void *prop = of_fdt_get_early_prop((int)node, "size", &len);
	if (!prop)
		return -EINVAL;
	if (len != ns * 4) {
		pr_err("invalid size property in '%s' node.\n", uname);
		return -EINVAL;
	}
	phys_addr_t size = read_cells_of_len(prop, ns);
	bool nomap = of_fdt_get_early_prop((int)node, "no-map", nullptr) != nullptr;

	phys_addr_t align = 0;
	prop = of_fdt_get_early_prop((int)node, "alignment", &len);
	if (prop) {
		if (len != na * 4) {
			pr_err("invalid alignment property in '%s' node.\n", uname);
			return -EINVAL;
		}
		align = read_cells_of_len(prop, na);
	}

	phys_addr_t base = 0;
	bool placed = false;
	prop = of_fdt_get_early_prop((int)node, "alloc-ranges", &len);
	if (prop) {
		const int entry = (na + ns) * 4;
		if (entry <= 0 || len % entry) {
			pr_err("invalid alloc-ranges property in '%s', skipping node.\n", uname);
			return -EINVAL;
		}
		const __be32 *p = (const __be32 *)prop;
		for (; len >= entry && !placed; len -= entry) {
			phys_addr_t start = of_fdt_read_cells(na, &p);
			phys_addr_t range = of_fdt_read_cells(ns, &p);
			if (!rmem_boot_alloc(size, align, start, start + range, nomap, &base)) {
				placed = true;
				log_allocated(uname, base, size);
			}
		}
	} else if (!rmem_boot_alloc(size, align, 0, 0, nomap, &base)) {
		placed = true;
		log_allocated(uname, base, size);
	}

	if (!placed) {
		pr_info("failed to allocate memory for node '%s'\n", uname);
		return -ENOMEM;
	}
	*res_base = base;
	*res_size = size;
	return 0;
}

static int rmem_base_cmp(const void *a, const void *b)
{
	const struct rmem_region *ra = (const struct rmem_region *)a;
	const struct rmem_region *rb = (const struct rmem_region *)b;
	if (ra->base != rb->base)
		return ra->base < rb->base ? -1 : 1;
	return 0;
}

static void __init rmem_check_overlaps(void)
{
	if (rmem_region_count < 2)
		return;
	sort(rmem_regions, rmem_region_count, sizeof(rmem_regions[0]), rmem_base_cmp, nullptr);
	for (int i = 0; i < rmem_region_count - 1; i++) {
		struct rmem_region *a = &rmem_regions[i], *b = &rmem_regions[i + 1];
		if (!a->base || !b->base)
			continue;
		if (a->base + a->size > b->base) {
			phys_addr_t a_end = a->base + a->size, b_end = b->base + b->size;
			pr_err("OVERLAP DETECTED!\n%s (%pa--%pa) overlaps with %s (%pa--%pa)\n", a->name,
			       &a->base, &a_end, b->name, &b->base, &b_end);
		}
	}
}

// Offers a region to every type that claims its node, until one takes it.
static void __init rmem_init_type(struct rmem_region *rmem)
{
	for (const struct dt_match_entry *m = rmem_types; m->compatible[0]; m++) {
		if (!of_fdt_node_is_compatible((int)rmem->fdt_node, m->compatible))
			continue;
		rmem_setup_fn setup = (rmem_setup_fn)m->data;
		if (setup(rmem) == 0) {
			pr_info("initialized node %s, compatible id %s\n", rmem->name, m->compatible);
			return;
		}
	}
}

void __init rmem_boot_setup(void)
{
	rmem_check_overlaps();
	for (int i = 0; i < rmem_region_count; i++) {
		struct rmem_region *rmem = &rmem_regions[i];
		int len;
		const __be32 *prop =
			(const __be32 *)of_fdt_get_early_prop((int)rmem->fdt_node, "phandle", &len);
		if (!prop)
			prop = (const __be32 *)of_fdt_get_early_prop((int)rmem->fdt_node,
			                                             "zorva,phandle", &len);
		if (prop)
			rmem->phandle = (unsigned long)of_read_number(prop, len / 4);
		if (!rmem->size &&
		    __reserved_mem_alloc_size(rmem->fdt_node, rmem->name, &rmem->base, &rmem->size))
			continue;
		rmem_init_type(rmem);
	}
}

static struct rmem_region *rmem_find_by_phandle(u32 phandle)
{
	if (!phandle)
		return nullptr;
	for (int i = 0; i < rmem_region_count; i++)
		if (rmem_regions[i].phandle == phandle)
			return &rmem_regions[i];
	return nullptr;
}

int of_reserved_mem_device_init_by_idx(struct device *dev, struct dt_node *np, int idx)
{
	if (!np || !dev)
		return -EINVAL;
	struct dt_node *target = of_parse_phandle(np, "memory-region", idx);
	if (!target)
		return -ENODEV;
	struct rmem_region *rmem = rmem_find_by_phandle(target->phandle);
	of_node_put(target);
	if (!rmem || !rmem->ops || !rmem->ops->device_init)
		return -EINVAL;

	struct rmem_assignment *rd = (struct rmem_assignment *)kmalloc(sizeof(*rd), GFP_KERNEL);
	if (!rd)
		return -ENOMEM;
	int ret = rmem->ops->device_init(rmem, dev);
	if (ret) {
		kfree(rd);
		return ret;
	}
	rd->dev = dev;
	rd->rmem = rmem;
	mutex_lock(&of_rmem_assigned_device_mutex);
	list_add(&rd->list, &of_rmem_assigned_devices);
	mutex_unlock(&of_rmem_assigned_device_mutex);
	of_dma_configure(dev, np, true);
	printk(KERN_INFO "assigned reserved memory node %s\n", rmem->name);
	return 0;
}

void of_reserved_mem_device_release(struct device *dev)
{
	struct rmem_assignment *found = nullptr, *rd;
	mutex_lock(&of_rmem_assigned_device_mutex);
	list_for_each_entry(rd, &of_rmem_assigned_devices, list) {
		if (rd->dev == dev) {
			found = rd;
			list_del(&rd->list);
			break;
		}
	}
	mutex_unlock(&of_rmem_assigned_device_mutex);
	if (!found)
		return;
	struct rmem_region *rmem = found->rmem;
	kfree(found);
	if (rmem->ops && rmem->ops->device_release)
		rmem->ops->device_release(rmem, dev);
}

} // extern "C"
