// Building the live tree from a flattened blob. Two passes over the blob: the
// first only sizes, the second fills one block of exactly that size. Each
// node record is followed by its full path text; property records point
// their name and value into the blob, which stays in memory for good. A node
// without a "name" property gets one made from its unit name.
#define pr_fmt(fmt) "OF: fdt: " fmt

#include <zorva/of.h>
#include <zorva/of_fdt.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/gfp.h>
#include <zorva/kernel.h>
#include <zorva/memblock.h>
#include <zorva/mutex.h>
#include <zorva/printk.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <libfdt.h>

namespace {

constexpr int kMaxDepth = 64;
constexpr u32 kEndMarker = 0xdeadbeef;

DEFINE_MUTEX(of_fdt_unflatten_mutex);

// Hands out records from the block (or, in the sizing pass, only counts).
struct Cursor {
	uintptr_t at;
	bool dryrun;

	void *take(size_t size, size_t align)
	{
		at = ALIGN(at, (uintptr_t)align);
		void *p = (void *)at;
		at += size;
		return p;
	}
};

// The value of a property as a text, when it is one.
const char *text_value(const struct dt_node *np, const char *name)
{
	int len;
	const char *v = (const char *)of_get_property_unlocked(np, name, &len);
	if (!v || len <= 0 || strnlen(v, len) >= (size_t)len)
		return nullptr;
	return v;
}

u32 be32_value(const void *p)
{
	return fdt32_ld((const fdt32_t *)p);
}

// The node's properties, in blob order; a "name" is made when the blob has
// none.
void populate_properties(const void *blob, int offset, Cursor &mem, struct dt_node *np,
                         const char *nodename)
{
	struct dt_property **last = mem.dryrun ? nullptr : &np->properties;
	bool has_name = false;

	int cur;
	fdt_for_each_property_offset(cur, blob, offset) {
		const char *pname = nullptr;
		int size;
		const void *val = fdt_getprop_by_offset(blob, cur, &pname, &size);
		if (!val) {
			pr_warn("Cannot locate property at 0x%x\n", cur);
			continue;
		}
		if (!pname) {
			pr_warn("Cannot find property name at 0x%x\n", cur);
			continue;
		}
		if (!strcmp(pname, "name"))
			has_name = true;

		auto *pp = (struct dt_property *)mem.take(sizeof(struct dt_property),
		                                          alignof(struct dt_property));
		if (mem.dryrun)
			continue;

		// A phandle shorter than a cell is no phandle.
		if (size >= 4) {
			if ((!strcmp(pname, "phandle") || !strcmp(pname, "zorva,phandle")) && !np->phandle)
				np->phandle = be32_value(val);
			if (!strcmp(pname, "ibm,phandle"))
				np->phandle = be32_value(val);
		}
		pp->name = const_cast<char *>(pname);
		pp->length = size;
		pp->value = const_cast<void *>(val);
		*last = pp;
		last = &pp->next;
	}

	if (has_name)
		return;
	// The unit name without its address: after the last '/', up to the last
	// '@' after that.
	const char *start = nodename, *at = nullptr, *p;
	for (p = nodename; *p; p++) {
		if (*p == '/') {
			start = p + 1;
			at = nullptr;
		} else if (*p == '@') {
			at = p;
		}
	}
	size_t len = (at ? at : p) - start;
	auto *pp = (struct dt_property *)mem.take(sizeof(struct dt_property) + len + 1,
	                                          alignof(struct dt_property));
	if (mem.dryrun)
		return;
	pp->name = const_cast<char *>("name");
	pp->length = (int)len + 1;
	pp->value = pp + 1;
	memcpy(pp->value, start, len);
	((char *)pp->value)[len] = 0;
	*last = pp;
	pr_debug("fixed up name for %s -> %s\n", nodename, (char *)pp->value);
}

// Makes one node under `dad` (none for the tree's root). `dad_prefix` is the
// length of the path text dad's children start with: dad's full path, or
// nothing when dad is a root (its "/" is not repeated). Returns the same for
// the new node, or -1 when the node's name cannot be read.
long populate_node(const void *blob, int offset, Cursor &mem, struct dt_node *dad, size_t dad_prefix,
                   bool dad_exists, struct dt_node **out)
{
	int namelen;
	const char *name = fdt_get_name(blob, offset, &namelen);
	*out = nullptr;
	if (!name)
		return -1;

	size_t text_len;  // the full path, without its terminator
	bool full_path_name = *name == '/';
	if (full_path_name) {
		// Old blobs store full paths as names: taken as they are.
		text_len = namelen;
	} else if (!dad_exists) {
		// The root: the path "/", an empty blob name.
		name = "";
		namelen = 0;
		text_len = 1;
	} else {
		text_len = dad_prefix + 1 + namelen;
	}

	auto *np = (struct dt_node *)mem.take(sizeof(struct dt_node) + text_len + 1,
	                                      alignof(struct dt_node));
	if (!mem.dryrun) {
		char *fn = (char *)(np + 1);
		np->full_name = fn;
		kobject_init(&np->kobj, &dt_node_ktype);
		np->fwnode.ops = &of_fwnode_ops;
		if (!full_path_name) {
			if (dad && dad->parent) {
				memcpy(fn, dad->full_name, dad_prefix);
				fn += dad_prefix;
			}
			*fn++ = '/';
		}
		memcpy(fn, name, namelen + 1);
		if (dad) {
			np->parent = dad;
			np->sibling = dad->child;
			dad->child = np;
		}
	}

	populate_properties(blob, offset, mem, np, name);

	if (!mem.dryrun) {
		np->name = text_value(np, "name");
		np->type = text_value(np, "device_type");
		if (!np->name)
			np->name = "<NULL>";
		if (!np->type)
			np->type = "<NULL>";
	}
	*out = np;
	// A root's children do not repeat its "/".
	return dad_exists ? (long)text_len : 0;
}

// Children were linked at the head of their parent's list: put every list
// below `parent` back in blob order, deepest levels first.
void reverse_children(struct dt_node *parent)
{
	for (struct dt_node *child = parent->child; child; child = child->sibling)
		reverse_children(child);
	struct dt_node *prev = nullptr, *child = parent->child;
	while (child) {
		struct dt_node *next = child->sibling;
		child->sibling = prev;
		prev = child;
		child = next;
	}
	parent->child = prev;
}

} // namespace

extern "C" {

int of_fdt_unflatten_nodes(const void *blob, void *memory, struct dt_node *dad,
                           struct dt_node **nodepp)
{
	// Per depth: the node there (the parent of the nodes one level down),
	// whether it exists, and the path text its children start with. One
	// slot more than the deepest node kept, for its children's parent.
	struct {
		struct dt_node *node;
		size_t prefix;
		bool exists;
	} slot[kMaxDepth + 1];

	Cursor mem = {(uintptr_t)memory, memory == nullptr};
	const uintptr_t base = mem.at;
	struct dt_node *top = nullptr;
	if (nodepp)
		*nodepp = nullptr;

	int depth = dad ? 1 : 0;
	const int initial_depth = depth;
	slot[depth] = {dad, dad && dad->parent ? strlen(dad->full_name) : 0, dad != nullptr};

	int offset;
	for (offset = 0; offset >= 0 && depth >= initial_depth;
	     offset = fdt_next_node(blob, offset, &depth)) {
		if (depth >= kMaxDepth) {
			WARN_ON_ONCE(1);
			continue;
		}
		struct dt_node *np;
		long prefix = populate_node(blob, offset, mem, slot[depth].node, slot[depth].prefix,
		                            slot[depth].exists, &np);
		if (prefix < 0)
			return (int)(mem.at - base);
		slot[depth + 1] = {mem.dryrun ? nullptr : np, (size_t)prefix, true};
		if (!mem.dryrun && !top) {
			top = np;
			if (nodepp)
				*nodepp = np;
		}
	}
	if (offset < 0 && offset != -FDT_ERR_NOTFOUND) {
		pr_err("Error %d processing FDT\n", offset);
		return -EINVAL;
	}
	if (top)
		reverse_children(top);
	return (int)(mem.at - base);
}

void *__unflatten_device_tree(const void *blob, struct dt_node *dad, struct dt_node **mynodes,
                              dt_alloc_fn dt_alloc, bool detached)
{
	pr_debug(" -> unflatten_device_tree()\n");
	if (!blob) {
		pr_debug("No device tree pointer\n");
		return nullptr;
	}
	pr_debug("Unflattening device tree:\n");
	pr_debug("magic: %08x\n", fdt_magic(blob));
	pr_debug("size: %08x\n", fdt_totalsize(blob));
	pr_debug("version: %08x\n", fdt_version(blob));

	if (fdt_check_header(blob)) {
		pr_err("Invalid device tree blob header\n");
		return nullptr;
	}

	int size = of_fdt_unflatten_nodes(blob, nullptr, dad, nullptr);
	if (size < 0)
		return nullptr;
	size = ALIGN(size, 4);
	pr_debug("  size is %d, allocating...\n", size);

	char *mem = (char *)dt_alloc(size + 4, alignof(struct dt_node));
	if (!mem)
		return nullptr;
	memset(mem, 0, size);
	fdt32_st(mem + size, kEndMarker);
	pr_debug("  unflattening %p...\n", mem);

	of_fdt_unflatten_nodes(blob, mem, dad, mynodes);
	u32 marker = fdt32_ld((const fdt32_t *)(mem + size));
	if (marker != kEndMarker)
		pr_warn("End of tree marker overwritten: %08x\n", marker);

	if (detached && mynodes && *mynodes) {
		of_node_set_flag(*mynodes, DT_FLAG_DETACHED);
		pr_debug("unflattened tree is detached\n");
	}
	pr_debug(" <- unflatten_device_tree()\n");
	return mem;
}

// Null when boot memory is short: the callers have their own way out (the
// blob stays where it is; the tree stays empty).
void *of_fdt_early_alloc(u64 size, u64 align)
{
	return memblock_virt_alloc_try_nid_nopanic(size, align, 0, BOOTMEM_ALLOC_ACCESSIBLE,
	                                           NUMA_NO_NODE);
}

void *of_fdt_kernel_alloc(u64 size, u64 align)
{
	return kzalloc(size, GFP_KERNEL);
}

void *of_fdt_unflatten_tree(const void *blob, struct dt_node *dad, struct dt_node **mynodes)
{
	mutex_lock(&of_fdt_unflatten_mutex);
	void *mem = __unflatten_device_tree(blob, dad, mynodes, of_fdt_kernel_alloc, true);
	mutex_unlock(&of_fdt_unflatten_mutex);
	return mem;
}

void __init of_fdt_unflatten_boot_tree(void)
{
	__unflatten_device_tree(dt_boot_blob, nullptr, &of_root, of_fdt_early_alloc, false);
	of_alias_setup(of_fdt_early_alloc);
}

// Moves the blob into boot memory (where it stays when that fails), then
// builds the live tree from it.
void __init of_fdt_copy_and_unflatten(void)
{
	if (!dt_boot_blob) {
		pr_warn("No valid device tree found, continuing without\n");
		return;
	}
	u32 size = of_fdt_blob_size();
	void *copy = of_fdt_early_alloc(size, 64);
	if (copy) {
		memcpy(copy, dt_boot_blob, size);
		dt_boot_blob = copy;
	}
	of_fdt_unflatten_boot_tree();
}

}
