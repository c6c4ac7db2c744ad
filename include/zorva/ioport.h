// Resource trees: ownership of physical address ranges and I/O ports.
//
// Two trees of `resource` records, rooted at `iomem_resource` (memory) and
// `ioport_resource` (I/O ports). Children of a record lie within it, are
// sorted by start and never overlap. Windows (not busy) may be subdivided;
// busy records are leaves claimed by a driver.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>

struct resource {
	resource_size_t start;
	resource_size_t end; // inclusive
	const char *name;
	unsigned long flags;
	unsigned long desc;
	struct resource *parent, *sibling, *child;
};

// Type bits (8-12).
#define IORESOURCE_TYPE_BITS 0x00001f00UL
#define IORESOURCE_IO 0x00000100UL
#define IORESOURCE_MEM 0x00000200UL
#define IORESOURCE_REG 0x00000300UL
#define IORESOURCE_IRQ 0x00000400UL
#define IORESOURCE_DMA 0x00000800UL
#define IORESOURCE_BUS 0x00001000UL

#define IORESOURCE_PREFETCH 0x00002000UL
#define IORESOURCE_SIZEALIGN 0x00040000UL
#define IORESOURCE_STARTALIGN 0x00080000UL
#define IORESOURCE_MEM_64 0x00100000UL
#define IORESOURCE_WINDOW 0x00200000UL
#define IORESOURCE_MUXED 0x00400000UL
#define IORESOURCE_SYSRAM 0x01000000UL
#define IORESOURCE_DISABLED 0x10000000UL
#define IORESOURCE_UNSET 0x20000000UL
#define IORESOURCE_BUSY 0x80000000UL

#define IORESOURCE_SYSTEM_RAM (IORESOURCE_MEM | IORESOURCE_SYSRAM)

// Descriptor kinds (`desc`).
#define IORES_DESC_NONE 0
#define IORES_DESC_CRASH_KERNEL 1

// An entry of a resource list built by the firmware glue: the resource
// itself is embedded, and `extra` caller bytes follow it.
struct resource_list_item {
	struct list_head node;
	struct resource *res;
	resource_size_t offset;
	struct resource __res;
};

// Adjusts a candidate block found for `allocate_resource`: gets the free
// window, the size and the alignment, and answers the start to use.
typedef resource_size_t (*resource_alignf)(void *data, const struct resource *window,
                                           resource_size_t size, resource_size_t align);

struct device;

__BEGIN_C
extern struct resource iomem_resource;
extern struct resource ioport_resource;
extern int iomem_strict;

int request_resource(struct resource *root, struct resource *new_res);
struct resource *resource_request_conflict(struct resource *root, struct resource *new_res);
int insert_resource(struct resource *parent, struct resource *new_res);
struct resource *resource_insert_conflict(struct resource *parent, struct resource *new_res);
void resource_insert_expand_to_fit(struct resource *root, struct resource *new_res);
int release_resource(struct resource *old);
int remove_resource(struct resource *old);
void resource_release_children(struct resource *r);
int adjust_resource(struct resource *res, resource_size_t start, resource_size_t size);
int allocate_resource(struct resource *root, struct resource *new_res, resource_size_t size,
                      resource_size_t min, resource_size_t max, resource_size_t align,
                      resource_alignf alignf, void *alignf_data);
struct resource *resource_lookup(struct resource *root, resource_size_t start);
resource_size_t resource_alignment_of(struct resource *res);

struct resource *__request_region(struct resource *parent, resource_size_t start, resource_size_t n,
                                  const char *name, int flags);
void __release_region(struct resource *parent, resource_size_t start, resource_size_t n);

int devm_request_resource(struct device *dev, struct resource *root, struct resource *new_res);
void devm_release_resource(struct device *dev, struct resource *new_res);
struct resource *__devm_request_region(struct device *dev, struct resource *parent,
                                       resource_size_t start, resource_size_t n, const char *name);
void __devm_release_region(struct device *dev, struct resource *parent, resource_size_t start,
                           resource_size_t n);

// Results of `region_intersects`.
#define REGION_INTERSECTS 0
#define REGION_DISJOINT 1
#define REGION_MIXED 2
int region_intersects(resource_size_t start, size_t size, unsigned long flags, unsigned long desc);

int resource_walk_iomem_desc(unsigned long desc, unsigned long flags, u64 start, u64 end, void *arg,
                             int (*func)(struct resource *chunk, void *arg));
int resource_walk_system_ram_res(u64 start, u64 end, void *arg,
                                 int (*func)(struct resource *chunk, void *arg));
int resource_walk_system_ram(unsigned long start_pfn, unsigned long nr_pages, void *arg,
                             int (*func)(unsigned long pfn, unsigned long nr_pages, void *arg));
int page_is_ram(unsigned long pfn);
int iomem_range_sanity_check(resource_size_t addr, unsigned long size);
int iomem_page_is_exclusive(u64 addr);

struct resource_list_item *resource_list_create_entry(struct resource *res, size_t extra);
void resource_list_free(struct list_head *list);

void resource_reserve_split(struct resource *root, resource_size_t start, resource_size_t end,
                            const char *name);
__END_C

static inline resource_size_t resource_size(const struct resource *res)
{
	return res->end - res->start + 1;
}
static inline unsigned long resource_type(const struct resource *res)
{
	return res->flags & IORESOURCE_TYPE_BITS;
}
