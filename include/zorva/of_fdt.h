// The flattened device tree handed over by the boot loader: verification,
// the early scans that run before any allocator exists, and the accessors
// that address a node by its offset in the blob.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct dt_node;
struct kobject;
struct bin_attribute;
struct file;

// Callbacks of the early walks: a non-zero result ends the walk.
typedef int (*of_fdt_scan_fn)(int node, const char *uname, int depth, void *data);
typedef int (*of_fdt_subnode_fn)(int node, const char *uname, void *data);

__BEGIN_C
extern void *dt_boot_blob;
extern u32 dt_boot_blob_crc;
extern int dt_root_addr_cells;
extern int dt_root_size_cells;

// Boot sequence.
bool of_fdt_boot_scan(void *blob);
bool of_fdt_verify_early(void *blob);
void of_fdt_scan_boot_nodes(void);
const char *of_fdt_machine_name(void);
void of_fdt_reserve_memory(void);
int of_fdt_setup_earlycon(void);
void of_fdt_unflatten_boot_tree(void);

// Reserved memory at boot: the header's reservation block and /reserved-memory.
int __reserved_mem_reserve_reg(int node, const char *uname, int depth, void *data);
int of_fdt_reserve_region(phys_addr_t base, phys_addr_t size, bool nomap);

// Offered to architecture code; not on this platform's boot path.
void of_fdt_reserve_self(void);
void of_fdt_copy_and_unflatten(void);
void of_fdt_limit_memory(int limit);

// Building the live tree from a blob. The allocators take (size, alignment);
// the early one uses boot memory, the kernel one zeroed kernel memory.
void *of_fdt_early_alloc(u64 size, u64 align);
void *of_fdt_kernel_alloc(u64 size, u64 align);
int of_fdt_unflatten_nodes(const void *blob, void *memory, struct dt_node *dad,
                           struct dt_node **nodepp);
void *__unflatten_device_tree(const void *blob, struct dt_node *dad, struct dt_node **mynodes,
                              void *(*dt_alloc)(u64 size, u64 align), bool detached);
// A detached tree from another blob (overlays); the block and the tree are
// the caller's.
void *of_fdt_unflatten_tree(const void *blob, struct dt_node *dad, struct dt_node **mynodes);

// /sys/firmware/fdt.
int of_fdt_raw_init(void);
ssize_t of_fdt_raw_read(struct file *file, struct kobject *kobj, struct bin_attribute *attr,
                        char *buf, off_t off, size_t count);

// The boot walks.
int early_init_dt_scan_chosen(int node, const char *uname, int depth, void *data);
int early_init_dt_scan_root(int node, const char *uname, int depth, void *data);
int early_init_dt_scan_memory(int node, const char *uname, int depth, void *data);
void of_fdt_add_memory_block(u64 base, u64 size);

// Early accessors over the boot blob.
int of_fdt_scan_early(of_fdt_scan_fn fn, void *data);
int of_fdt_scan_subnodes(int parent, of_fdt_subnode_fn fn, void *data);
const void *of_fdt_get_early_prop(int node, const char *name, int *size);
// Reads a one-cell property of a node of the boot tree; absent (or too
// short to hold a cell) gives false.
bool of_fdt_read_early_cell(int node, const char *name, u32 *value);
int of_fdt_root_offset(void);
u32 of_fdt_blob_size(void);
u32 of_fdt_node_phandle(int node);
int of_fdt_subnode_by_name(int node, const char *name);
u64 of_fdt_read_cells(int count, const __be32 **cellp);
int of_fdt_node_is_compatible(int node, const char *compat);
int of_fdt_node_match(int node, const char *const *list);
const void *of_fdt_match_machine(const void *default_match,
                                 const void *(*next)(const char *const **compat));

// Matching on any blob.
int of_fdt_compatible_index(const void *blob, int node, const char *compat);
int of_fdt_match_list(const void *blob, int node, const char *const *list);
bool of_fdt_node_big_endian(const void *blob, int node);

// Address translation over the flat tree (only the default bus kind).
#define OF_BAD_ADDR (~0ULL)
u64 fdt_translate_address(const void *blob, int node);
__END_C
