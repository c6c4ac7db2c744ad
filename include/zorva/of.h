// The live device tree: the in-memory form of the machine description that
// the boot loader hands over as a flattened blob. Nodes are found by path,
// alias, phandle, name, type or compatible string, matched against driver
// tables and reference counted; properties are read in place (their values
// are big-endian 32-bit cells, converted by the readers).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/kernel.h>
#include <zorva/err.h>
#include <zorva/list.h>
#include <zorva/kobject.h>
#include <zorva/sysfs.h>
#include <zorva/fwnode.h>
#include <zorva/mutex.h>
#include <zorva/spinlock_types.h>

struct dt_property {
	char *name;
	int length;    // bytes
	void *value;   // non-null even for a property of length 0
	struct dt_property *next;
	unsigned long flags;
	struct bin_attribute attr;  // the file that mirrors it in sysfs
};

struct dt_node {
	const char *name;       // "name", or "<NULL>"
	const char *type;       // "device_type", or "<NULL>"
	u32 phandle;            // 0: none
	const char *full_name;  // "/" for the root, else /a/b@1000
	struct fwnode_handle fwnode;
	struct dt_property *properties;
	struct dt_property *deadprops;  // removed or replaced at run time
	struct dt_node *parent;
	struct dt_node *child;    // first child
	struct dt_node *sibling;  // next child of the same parent
	struct kobject kobj;      // reference count and sysfs directory
	unsigned long flags;      // DT_FLAG_*, bit numbers
	void *data;
};

// Node and property flags (bit numbers, changed with atomic bit operations).
#define DT_FLAG_DYNAMIC 1        // allocated at run time, owns its texts
#define DT_FLAG_DETACHED 2       // not linked into the tree
#define DT_FLAG_POPULATED 3      // a device was made for it
#define DT_FLAG_POPULATED_BUS 4  // its children were populated

#define DT_MAX_PHANDLE_ARGS 16

// A resolved phandle reference: the node (referenced) and its argument cells.
struct dt_phandle_args {
	struct dt_node *node;
	int args_count;
	u32 args[DT_MAX_PHANDLE_ARGS];
};

// Walks a list property of entries (one phandle cell, then argument cells).
struct dt_phandle_iterator {
	const char *cells_name;  // the target's property giving its argument count
	int cell_count;          // fixed argument count when cells_name is none
	const struct dt_node *parent;
	const __be32 *list_end;
	const __be32 *phandle_end;
	const __be32 *cur;
	u32 cur_count;
	u32 phandle;
	struct dt_node *node;
};

// One entry of a driver's match table; the table ends with an entry whose
// name, type and compatible are all empty.
struct dt_match_entry {
	char name[32];
	char type[32];
	char compatible[128];
	const void *data;
};

struct dt_alias_entry {
	struct list_head link;
	const char *alias;  // the property name in /aliases (serial0)
	struct dt_node *node;
	int id;
	char stem[];        // the alias without its trailing digits (serial)
};

// Allocator of the boot-time structures (size, alignment).
typedef void *(*dt_alloc_fn)(u64 size, u64 align);

__BEGIN_C
extern struct dt_node *of_root;
extern struct dt_node *dt_aliases_node;
extern struct dt_node *dt_chosen_node;
extern struct dt_node *dt_stdout_node;
extern const char *dt_stdout_options;
extern struct list_head dt_alias_list;
// Guards the tree links and the property lists (taken with interrupts off).
extern raw_spinlock_t devtree_lock;
// Serialises writers of the tree and guards the alias list.
extern struct mutex of_mutex;
extern const struct fwnode_ops of_fwnode_ops;
// The kernel-object type of every node; its release frees run-time nodes.
extern const struct ktype dt_node_ktype;
void of_node_release_kobj(struct kobject *kobj);

// References.
struct dt_node *of_node_get(struct dt_node *node);
void of_node_put(struct dt_node *node);

// Properties.
struct dt_property *of_find_property(const struct dt_node *np, const char *name, int *lenp);
struct dt_property *of_find_property_unlocked(const struct dt_node *np, const char *name, int *lenp);
const void *of_get_property(const struct dt_node *np, const char *name, int *lenp);
const void *of_get_property_unlocked(const struct dt_node *np, const char *name, int *lenp);
bool of_device_is_big_endian(const struct dt_node *np);

// Walking.
struct dt_node *of_get_parent(const struct dt_node *node);
struct dt_node *of_get_next_parent(struct dt_node *node);
struct dt_node *of_get_next_child(const struct dt_node *node, struct dt_node *prev);
struct dt_node *of_get_next_child_unlocked(const struct dt_node *node, struct dt_node *prev);
struct dt_node *of_get_next_available_child(const struct dt_node *node, struct dt_node *prev);
struct dt_node *of_get_child_by_name(const struct dt_node *node, const char *name);
struct dt_node *of_find_all_nodes(struct dt_node *prev);

// Whole-tree searches: start after `from` (at the root when none), drop the
// reference on `from`, return the first hit with a reference.
struct dt_node *of_find_node_by_name(struct dt_node *from, const char *name);
struct dt_node *of_find_node_by_type(struct dt_node *from, const char *type);
struct dt_node *of_find_compatible_node(struct dt_node *from, const char *type, const char *compat);
struct dt_node *of_find_node_with_property(struct dt_node *from, const char *name);
struct dt_node *of_find_matching_node_and_match(struct dt_node *from,
                                                const struct dt_match_entry *matches,
                                                const struct dt_match_entry **match);
struct dt_node *of_find_node_by_phandle(u32 handle);
struct dt_node *of_find_node_opts_by_path(const char *path, const char **opts);

// Matching.
int of_compatible_score(const struct dt_node *node, const char *compat, const char *type,
                        const char *name);
int of_device_is_compatible(const struct dt_node *node, const char *compat);
const struct dt_match_entry *of_match_node(const struct dt_match_entry *matches,
                                           const struct dt_node *node);
const struct dt_match_entry *of_match_node_unlocked(const struct dt_match_entry *matches,
                                                    const struct dt_node *node);
int of_machine_is_compatible(const char *compat);
int of_compatible_list_score(const struct dt_node *node, const char *const *compat);
bool of_device_is_available(const struct dt_node *node);
bool of_device_is_available_unlocked(const struct dt_node *node);
int of_modalias_node(struct dt_node *node, char *modalias, int len);

// Phandle lists.
int of_phandle_iterator_init(struct dt_phandle_iterator *it, const struct dt_node *np,
                             const char *list_name, const char *cells_name, int cell_count);
int of_phandle_iterator_next(struct dt_phandle_iterator *it);
int of_phandle_iterator_copy_args(struct dt_phandle_iterator *it, u32 *args, int size);
int of_parse_phandle_entry(const struct dt_node *np, const char *list_name, const char *cells_name,
                           int cell_count, int index, struct dt_phandle_args *out_args);
struct dt_node *of_parse_phandle(const struct dt_node *np, const char *list_name, int index);
int of_parse_phandle_with_args(const struct dt_node *np, const char *list_name,
                               const char *cells_name, int index, struct dt_phandle_args *out_args);
int of_parse_phandle_with_fixed_args(const struct dt_node *np, const char *list_name, int cell_count,
                                     int index, struct dt_phandle_args *out_args);
int of_count_phandle_with_args(const struct dt_node *np, const char *list_name,
                               const char *cells_name);
void of_dump_phandle_args(const char *msg, const struct dt_phandle_args *args);

// Aliases and the console.
void of_alias_setup(dt_alloc_fn dt_alloc);
int of_alias_get_id(struct dt_node *np, const char *stem);
int of_alias_get_highest_id(const char *stem);
bool of_console_check(struct dt_node *dn, char *name, int index);

// Cell counts of a node's "reg".
int of_n_addr_cells(struct dt_node *np);
int of_n_size_cells(struct dt_node *np);

// CPU and cache nodes.
struct dt_node *of_get_cpu_node(int cpu, unsigned int *thread);
bool arch_cpu_hwid_matches_default(int cpu, u64 hwid);
struct dt_node *of_cache_node_next(const struct dt_node *np);
int of_last_cache_level(unsigned int cpu);
int of_node_to_nid_default(struct dt_node *np);

// Typed property readers (property.cpp).
const void *of_property_value_sized(const struct dt_node *np, const char *propname, size_t min,
                                    size_t max, size_t *len);
int of_property_read_variable_u8_array(const struct dt_node *np, const char *propname, u8 *out,
                                       size_t sz_min, size_t sz_max);
int of_property_read_variable_u16_array(const struct dt_node *np, const char *propname, u16 *out,
                                        size_t sz_min, size_t sz_max);
int of_property_read_variable_u32_array(const struct dt_node *np, const char *propname, u32 *out,
                                        size_t sz_min, size_t sz_max);
int of_property_read_variable_u64_array(const struct dt_node *np, const char *propname, u64 *out,
                                        size_t sz_min, size_t sz_max);
int of_property_read_u64(const struct dt_node *np, const char *propname, u64 *out);
int of_property_read_u32_index(const struct dt_node *np, const char *propname, u32 index, u32 *out);
int of_property_read_u64_index(const struct dt_node *np, const char *propname, u32 index, u64 *out);
int of_property_count_elems_of_size(const struct dt_node *np, const char *propname, int elem_size);
const __be32 *of_prop_next_u32(const struct dt_property *prop, const __be32 *cur, u32 *pu);
int of_property_read_string(const struct dt_node *np, const char *propname, const char **out);
int of_property_read_string_helper(const struct dt_node *np, const char *propname,
                                   const char **out_strs, size_t sz, int skip);
int of_property_match_string(const struct dt_node *np, const char *propname, const char *string);
const char *of_prop_next_string(const struct dt_property *prop, const char *cur);
__END_C

// The port/endpoint graph (property.cpp).
struct dt_endpoint {
	u32 port;
	u32 id;
	const struct dt_node *node;  // not referenced
};

__BEGIN_C
int of_graph_parse_endpoint(const struct dt_node *node, struct dt_endpoint *endpoint);
struct dt_node *of_graph_get_port_by_id(struct dt_node *node, u32 id);
struct dt_node *of_graph_get_next_endpoint(const struct dt_node *parent, struct dt_node *prev);
struct dt_node *of_graph_get_endpoint_by_regs(const struct dt_node *parent, int port_reg, int reg);
int of_graph_get_endpoint_count(const struct dt_node *np);
struct dt_node *of_graph_get_remote_endpoint(const struct dt_node *node);
struct dt_node *of_graph_get_port_parent(struct dt_node *node);
struct dt_node *of_graph_get_remote_port_parent(const struct dt_node *node);
struct dt_node *of_graph_get_remote_port(const struct dt_node *node);
struct dt_node *of_graph_get_remote_node(const struct dt_node *node, u32 port, u32 endpoint);
__END_C

// ---- Small helpers ----

static inline struct dt_node *of_find_node_by_path(const char *path)
{
	return of_find_node_opts_by_path(path, nullptr);
}

static inline struct dt_node *of_find_matching_node(struct dt_node *from,
                                                    const struct dt_match_entry *matches)
{
	return of_find_matching_node_and_match(from, matches, nullptr);
}

// Whether the node has the property (a boolean property has no value).
static inline bool of_property_read_bool(const struct dt_node *np, const char *propname)
{
	return of_find_property(np, propname, nullptr) != nullptr;
}

static inline bool of_node_check_flag(const struct dt_node *n, unsigned long flag)
{
	return (__atomic_load_n(&n->flags, __ATOMIC_RELAXED) >> flag) & 1;
}

static inline void of_node_set_flag(struct dt_node *n, unsigned long flag)
{
	__atomic_fetch_or(&n->flags, 1UL << flag, __ATOMIC_RELAXED);
}

static inline void of_node_clear_flag(struct dt_node *n, unsigned long flag)
{
	__atomic_fetch_and(&n->flags, ~(1UL << flag), __ATOMIC_RELAXED);
}

static inline bool of_property_check_flag(const struct dt_property *p, unsigned long flag)
{
	return (__atomic_load_n(&p->flags, __ATOMIC_RELAXED) >> flag) & 1;
}

// A big-endian cell in host order.
// One u32 property: 0, or the reader's error (-EINVAL missing, -ENODATA
// empty, -EOVERFLOW too short).
static inline int of_property_read_u32(const struct dt_node *np, const char *propname, u32 *out)
{
	int ret = of_property_read_variable_u32_array(np, propname, out, 1, 0);
	return ret < 0 ? ret : 0;
}

static inline u32 of_cell(const __be32 *cell) { return __builtin_bswap32(*cell); }

// `size` cells as one number: each cell shifts the previous ones up 32 bits.
static inline u64 of_read_number(const __be32 *cell, int size)
{
	u64 r = 0;
	for (; size > 0; size--)
		r = (r << 32) | of_cell(cell++);
	return r;
}

// The firmware-node handle of a node, and back. A handle is a node's only
// when its table is `of_fwnode_ops`.
static inline struct fwnode_handle *of_fwnode_handle(struct dt_node *node)
{
	return node ? &node->fwnode : nullptr;
}

static inline bool is_of_node(const struct fwnode_handle *fwnode)
{
	return fwnode && !IS_ERR(fwnode) && fwnode->ops == &of_fwnode_ops;
}

static inline struct dt_node *to_of_node(const struct fwnode_handle *fwnode)
{
	return is_of_node(fwnode) ? container_of(const_cast<struct fwnode_handle *>(fwnode),
	                                         struct dt_node, fwnode)
	                          : nullptr;
}

#define for_each_property_of_node(dn, pp) for (pp = (dn)->properties; pp; pp = pp->next)
#define for_each_child_of_node(parent, child)                                          \
	for (child = of_get_next_child(parent, nullptr); child;                            \
	     child = of_get_next_child(parent, child))
#define for_each_available_child_of_node(parent, child)                                \
	for (child = of_get_next_available_child(parent, nullptr); child;                  \
	     child = of_get_next_available_child(parent, child))
#define for_each_of_allnodes(dn) for (dn = of_find_all_nodes(nullptr); dn; dn = of_find_all_nodes(dn))
#define for_each_node_by_type(dn, type)                                                \
	for (dn = of_find_node_by_type(nullptr, type); dn; dn = of_find_node_by_type(dn, type))
#define for_each_compatible_node(dn, type, compatible)                                 \
	for (dn = of_find_compatible_node(nullptr, type, compatible); dn;                  \
	     dn = of_find_compatible_node(dn, type, compatible))
#define for_each_endpoint_of_node(parent, child)                                       \
	for (child = of_graph_get_next_endpoint(parent, nullptr); child;                   \
	     child = of_graph_get_next_endpoint(parent, child))
