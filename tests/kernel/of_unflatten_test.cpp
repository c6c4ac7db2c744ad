// Building the live tree from a blob: the boot tree against the blob it came
// from, node for node and property for property; names, paths, order and
// phandles on a hand-written tree; the block's size and end marker; deep and
// malformed blobs; the boot-time reservations and /sys/firmware/fdt.
#include "of_fixture.h"
#include "memblock_sandbox.h"
#include "dt_blobs.h"
#include <zorva/slab.h>
#include <zorva/of_address.h>
#include <zorva/memblock.h>
#include <zorva/kernel.h>
#include <zorva/crc32.h>
#include <asm/memory.h>

namespace {

void ensure_boot_tree()
{
	if (!of_root)
		of_fdt_unflatten_boot_tree();
}

// The name a node gets: its "name", else its unit name without the address.
void expected_name(const void *blob, int off, char *out, size_t size)
{
	int len;
	const char *name = (const char *)fdt_getprop(blob, off, "name", &len);
	if (name) {
		strlcpy(out, name, size);
		return;
	}
	name = fdt_get_name(blob, off, nullptr);
	strlcpy(out, name ? name : "", size);
	char *at = strrchr(out, '@');
	if (at)
		*at = 0;
}

void boot_tree_matches_its_blob(struct ktest *t)
{
	ensure_boot_tree();
	const void *blob = dt_boot_blob;
	KT_EXPECT(t, of_root != nullptr);
	KT_EXPECT(t, blob != nullptr);
	if (!of_root || !blob)
		return;

	struct dt_node *np = of_find_all_nodes(nullptr);
	int nodes = 0, depth = 0;
	char path[256], parent_path[256], name[64];
	for (int off = 0; off >= 0 && depth >= 0; off = fdt_next_node(blob, off, &depth), nodes++) {
		fdt_get_path(blob, off, path, sizeof(path));
		if (!np) {
			ktest_fail(t, __FILE__, __LINE__, "live tree ends before %s", path);
			return;
		}
		if (strcmp(np->full_name, path))
			ktest_fail(t, __FILE__, __LINE__, "%s where the blob has %s", np->full_name, path);

		// The links: the parent's path, none at the root.
		int parent = fdt_parent_offset(blob, off);
		if (parent >= 0) {
			fdt_get_path(blob, parent, parent_path, sizeof(parent_path));
			if (!np->parent || strcmp(np->parent->full_name, parent_path))
				ktest_fail(t, __FILE__, __LINE__, "%s: wrong parent", path);
		} else if (np->parent) {
			ktest_fail(t, __FILE__, __LINE__, "the root has a parent");
		}

		expected_name(blob, off, name, sizeof(name));
		if (strcmp(np->name, name))
			ktest_fail(t, __FILE__, __LINE__, "%s: name \"%s\", expected \"%s\"", path, np->name,
			           name);
		const char *type = (const char *)fdt_getprop(blob, off, "device_type", nullptr);
		if (strcmp(np->type, type ? type : "<NULL>"))
			ktest_fail(t, __FILE__, __LINE__, "%s: type \"%s\"", path, np->type);
		if (np->phandle != fdt_get_phandle(blob, off))
			ktest_fail(t, __FILE__, __LINE__, "%s: phandle %x", path, np->phandle);

		// Every property in blob order, name and value in place.
		struct dt_property *pp = np->properties;
		int prop;
		fdt_for_each_property_offset(prop, blob, off) {
			const char *pname;
			int len;
			const void *val = fdt_getprop_by_offset(blob, prop, &pname, &len);
			if (!pp || pp->name != pname || pp->value != val || pp->length != len) {
				ktest_fail(t, __FILE__, __LINE__, "%s: property %s differs", path, pname);
				break;
			}
			pp = pp->next;
		}
		// Nothing else but a made "name".
		if (!fdt_getprop(blob, off, "name", nullptr)) {
			if (!pp || strcmp(pp->name, "name") || strcmp((const char *)pp->value, name) ||
			    pp->length != (int)strlen(name) + 1 || pp->next)
				ktest_fail(t, __FILE__, __LINE__, "%s: no made name property", path);
		} else if (pp) {
			ktest_fail(t, __FILE__, __LINE__, "%s: extra property %s", path, pp->name);
		}
		np = of_find_all_nodes(np);
	}
	KT_EXPECT(t, np == nullptr);
	KT_EXPECT(t, nodes > 50);
}

// Lookups, the console node and translations on the tree of QEMU's machine.
void boot_tree_lookups(struct ktest *t)
{
	ensure_boot_tree();
	struct dt_node *uart = of_find_compatible_node(nullptr, nullptr, "ARM,PL011");
	KT_EXPECT(t, uart && uart == dt("/pl011@9000000"));
	KT_EXPECT(t, dt_stdout_node == uart);
	KT_EXPECT(t, dt_chosen_node == dt("/chosen"));
	// QEMU's first root compatible (run-with-virt-machine.sh) is the best match.
	char compatible[64];
	const char *first = ktest_cmdline_value("ktest_dt_compatible", compatible, sizeof(compatible));
	KT_EXPECT(t, first && of_machine_is_compatible(first) == 0x3fffffff);

	struct resource res;
	KT_EXPECT_EQ(t, of_address_to_resource(uart, 0, &res), 0);
	KT_EXPECT_EQ(t, res.start, 0x9000000);
	KT_EXPECT_EQ(t, res.end, 0x9000fff);
	KT_EXPECT_EQ(t, res.flags, IORESOURCE_MEM);
	KT_EXPECT_STREQ(t, res.name, "/pl011@9000000");
	of_node_put(uart);

	// The interrupt controller's phandle, and its ITS through "ranges;".
	struct dt_node *intc = dt("/intc@8000000");
	KT_EXPECT(t, intc && intc->phandle);
	if (intc)
		KT_EXPECT(t, of_find_node_by_phandle(intc->phandle) == intc);
	struct dt_node *its = of_get_next_child(intc, nullptr);
	KT_EXPECT(t, its && !of_address_to_resource(its, 0, &res) && res.start == 0x8080000);
	of_node_put(its);

	struct dt_node *cpu = dt("/cpus/cpu@0");
	KT_EXPECT(t, cpu && of_n_addr_cells(cpu) == 1 && of_n_size_cells(cpu) == 0);

	// The PCI host bridge: I/O, 32-bit and 64-bit memory windows.
	struct dt_node *pcie = dt("/pcie@10000000");
	KT_EXPECT(t, of_dma_is_coherent(pcie));
	KT_EXPECT(t, !of_dma_is_coherent(dt("/pl011@9000000")));
	struct dt_pci_range_parser parser;
	struct dt_pci_range range;
	KT_EXPECT_EQ(t, of_pci_range_parser_init(&parser, pcie), 0);
	const struct {
		u32 flags;
		u64 pci, cpu, size;
	} expect[] = {
		{IORESOURCE_IO, 0, 0x3eff0000, 0x10000},
		{IORESOURCE_MEM, 0x10000000, 0x10000000, 0x2eff0000},
		{IORESOURCE_MEM, 0x8000000000, 0x8000000000, 0x8000000000},
	};
	for (const auto &e : expect) {
		if (!of_pci_range_parser_one(&parser, &range)) {
			ktest_fail(t, __FILE__, __LINE__, "too few ranges");
			break;
		}
		if (range.flags != e.flags || range.pci_addr != e.pci || range.cpu_addr != e.cpu ||
		    range.size != e.size)
			ktest_fail(t, __FILE__, __LINE__, "range %x %llx %llx %llx", range.flags,
			           range.pci_addr, range.cpu_addr, range.size);
	}
	KT_EXPECT(t, !of_pci_range_parser_one(&parser, &range));
}

KTEST_SUITE(of_unflatten_boot, "of_unflatten.boot",
	KTEST_CASE(boot_tree_matches_its_blob),
	KTEST_CASE(boot_tree_lookups));

// ---- A hand-written tree ----

void names_paths_order_and_phandles(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_unflatten);
	KT_EXPECT(t, tree.ok());
	if (!tree.ok())
		return;
	// The root: path "/", an empty made name, no type.
	KT_EXPECT_STREQ(t, of_root->full_name, "/");
	KT_EXPECT_STREQ(t, of_root->name, "");
	KT_EXPECT_STREQ(t, of_root->type, "<NULL>");

	struct {
		const char *path, *name, *type;
		u32 phandle;
	} cases[] = {
		{"/serial@1000", "serial", "<NULL>", 0},
		{"/named@2000", "explicit", "<NULL>", 0},
		{"/parent/c/deep@1", "deep", "leaf", 0},
		// The first of "phandle" and "zorva,phandle" counts; "ibm,phandle"
		// always does; a value shorter than a cell is none.
		{"/ph-zorva", "ph-zorva", "<NULL>", 0x21},
		{"/ph-ibm", "ph-ibm", "<NULL>", 0x32},
		{"/ph-short", "ph-short", "<NULL>", 0},
		// A type that is not a terminated text is none.
		{"/type-unterminated", "type-unterminated", "<NULL>", 0},
	};
	for (const auto &c : cases) {
		struct dt_node *np = dt(c.path);
		if (!np || strcmp(np->full_name, c.path) || strcmp(np->name, c.name) ||
		    strcmp(np->type, c.type) || np->phandle != c.phandle)
			ktest_fail(t, __FILE__, __LINE__, "%s: %s %s %x", c.path, np ? np->name : "-",
			           np ? np->type : "-", np ? np->phandle : 0);
	}
	KT_EXPECT(t, of_find_node_by_phandle(0x21) == dt("/ph-zorva"));

	// A node with its own "name" gets no second one.
	int names = 0;
	for (struct dt_property *pp = dt("/named@2000")->properties; pp; pp = pp->next)
		names += !strcmp(pp->name, "name");
	KT_EXPECT_EQ(t, names, 1);

	// Children in blob order.
	char order[16] = "";
	struct dt_node *child;
	for_each_child_of_node(dt("/parent"), child)
		strlcat(order, child->name, sizeof(order));
	KT_EXPECT_STREQ(t, order, "abc");
}

u32 marker_after(const void *block, int used)
{
	return fdt32_ld((const fdt32_t *)((const char *)block + ALIGN(used, 4)));
}

// One block of exactly the sized length, the end marker after it intact.
void block_size_and_end_marker(struct ktest *t)
{
	TestArena::reset();
	int size = of_fdt_unflatten_nodes(ktest_dtb_unflatten, nullptr, nullptr, nullptr);
	KT_EXPECT(t, size > 0);
	struct dt_node *root = nullptr;
	ktest_log::start();
	void *block = __unflatten_device_tree(ktest_dtb_unflatten, nullptr, &root, TestArena::alloc,
	                                      true);
	ktest_log::stop();
	KT_EXPECT(t, block && root == block);
	KT_EXPECT_EQ(t, TestArena::last_size(), ALIGN(size, 4) + 4);
	KT_EXPECT_EQ(t, marker_after(block, size), 0xdeadbeef);
	KT_EXPECT(t, !ktest_log::contains("End of tree marker overwritten"));
	KT_EXPECT(t, root && of_node_check_flag(root, DT_FLAG_DETACHED));
	KT_EXPECT(t, root && root->fwnode.ops == &of_fwnode_ops);
}

// A blob unflattened below a node that is not a root: paths extend the
// node's path, and the texts fit the block exactly.
void unflatten_below_a_node(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_livetree);
	struct dt_node *soc = dt("/soc");
	struct dt_node *first = soc ? soc->child : nullptr;
	int size = of_fdt_unflatten_nodes(ktest_dtb_unflatten, nullptr, soc, nullptr);
	struct dt_node *top = nullptr;
	ktest_log::start();
	void *block = __unflatten_device_tree(ktest_dtb_unflatten, soc, &top, TestArena::alloc, true);
	ktest_log::stop();
	KT_EXPECT(t, block && top);
	if (!block || !top)
		return;
	KT_EXPECT_EQ(t, marker_after(block, size), 0xdeadbeef);
	KT_EXPECT(t, !ktest_log::contains("End of tree marker overwritten"));
	KT_EXPECT(t, top->parent == soc && soc->child == top && top->sibling == first);
	KT_EXPECT_STREQ(t, top->full_name, "/soc/");
	struct dt_node *deep = of_get_child_by_name(of_get_child_by_name(top, "parent"), "c");
	KT_EXPECT(t, deep && deep->child && !strcmp(deep->child->full_name, "/soc//parent/c/deep@1"));
	of_node_put(deep);
	// Every path text ends inside its record: the next record starts after it.
	for (struct dt_node *np = top; np; np = np->child)
		KT_EXPECT(t, strlen(np->full_name) + 1 <= (size_t)((char *)np->properties - np->full_name));
	soc->child = first;
}

// Nodes 64 levels down and deeper are left out; the walk goes on after them.
alignas(8) char deep_blob[8192];

void deep_blob_is_cut_at_64_levels(struct ktest *t)
{
	// The root, 70 nested nodes, then a sibling of the first.
	KT_EXPECT(t, !fdt_create(deep_blob, sizeof(deep_blob)));
	fdt_finish_reservemap(deep_blob);
	fdt_begin_node(deep_blob, "");
	for (int i = 0; i < 70; i++)
		fdt_begin_node(deep_blob, "n");
	for (int i = 0; i < 70; i++)
		fdt_end_node(deep_blob);
	fdt_begin_node(deep_blob, "after");
	fdt_end_node(deep_blob);
	fdt_end_node(deep_blob);
	KT_EXPECT_EQ(t, fdt_finish(deep_blob), 0);

	TestArena::reset();
	struct dt_node *root = nullptr;
	void *block = __unflatten_device_tree(deep_blob, nullptr, &root, TestArena::alloc, false);
	KT_EXPECT(t, block && root);
	if (!root)
		return;
	int levels = 0;
	struct dt_node *np = root;
	while (np->child && !strcmp(np->child->name, "n")) {
		np = np->child;
		levels++;
	}
	KT_EXPECT_EQ(t, levels, 63);
	KT_EXPECT(t, np->child == nullptr);
	KT_EXPECT(t, root->child && root->child->sibling && !strcmp(root->child->sibling->name, "after"));
}

alignas(8) char bad_blob[16384];

void malformed_blobs(struct ktest *t)
{
	size_t size = fdt_totalsize(ktest_dtb_unflatten);
	struct dt_node *root;

	// A bad header: nothing is built.
	memcpy(bad_blob, ktest_dtb_unflatten, size);
	fdt32_st(bad_blob, 0x12345678);
	ktest_log::start();
	KT_EXPECT(t, !__unflatten_device_tree(bad_blob, nullptr, &root, TestArena::alloc, false));
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("OF: fdt: Invalid device tree blob header"));
	KT_EXPECT(t, !__unflatten_device_tree(nullptr, nullptr, &root, TestArena::alloc, false));

	// A broken tag in the structure block: the walk reports it, no tree.
	memcpy(bad_blob, ktest_dtb_unflatten, size);
	int node = fdt_path_offset(bad_blob, "/serial@1000");
	fdt32_st(bad_blob + fdt_off_dt_struct(bad_blob) + node, 0x77);
	ktest_log::start();
	KT_EXPECT(t, !__unflatten_device_tree(bad_blob, nullptr, &root, TestArena::alloc, false));
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("OF: fdt: Error "));
	KT_EXPECT(t, ktest_log::contains(" processing FDT"));

	// A property whose name lies outside the strings block is skipped.
	memcpy(bad_blob, ktest_dtb_unflatten, size);
	node = fdt_path_offset(bad_blob, "/serial@1000");
	int prop = fdt_first_property_offset(bad_blob, node);
	fdt32_st(bad_blob + fdt_off_dt_struct(bad_blob) + prop + 8, 0xfffff0);
	TestArena::reset();
	ktest_log::start();
	KT_EXPECT(t, __unflatten_device_tree(bad_blob, nullptr, &root, TestArena::alloc, false));
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("OF: fdt: Cannot locate property at 0x"));
	struct dt_node *serial = root ? of_get_child_by_name(root, "serial") : nullptr;
	KT_EXPECT(t, serial && !of_find_property(serial, "reg", nullptr));
	of_node_put(serial);
}

KTEST_SUITE(of_unflatten_blob, "of_unflatten.blob",
	KTEST_CASE(names_paths_order_and_phandles),
	KTEST_CASE(block_size_and_end_marker),
	KTEST_CASE(unflatten_below_a_node),
	KTEST_CASE(deep_blob_is_cut_at_64_levels),
	KTEST_CASE(malformed_blobs));

// ---- Reservations at boot ----

struct Range {
	u64 base, size;
};

// The list holds exactly these ranges, in order.
void expect_list(struct ktest *t, const struct memblock_list *list, const Range *want, unsigned n)
{
	unsigned got = list->regions[0].size ? (unsigned)list->cnt : 0;
	if (got != n) {
		ktest_fail(t, __FILE__, __LINE__, "%s: %u ranges, expected %u", list->name, got, n);
		return;
	}
	for (unsigned i = 0; i < n; i++)
		if (list->regions[i].base != want[i].base || list->regions[i].size != want[i].size)
			ktest_fail(t, __FILE__, __LINE__, "%s range %u: %llx+%llx, expected %llx+%llx",
			           list->name, i, (u64)list->regions[i].base, (u64)list->regions[i].size,
			           want[i].base, want[i].size);
}

void reserved_memory_from_blob(struct ktest *t)
{
	BootBlobSandbox sandbox(ktest_dtb_unflatten);
	MemblockSandbox boot_memory;
	of_fdt_scan_early(early_init_dt_scan_root, nullptr);
	ktest_log::start();
	of_fdt_reserve_memory();
	ktest_log::stop();
	// The header's entries and both ranges of two@ are reserved, nomap@ is
	// taken out of memory, the dynamic region is placed at the top of memory;
	// the disabled, malformed and empty regions and the node after
	// /reserved-memory reserve nothing.
	const Range reserved[] = {
		{0x48000000, 0x10000},  {0x49000000, 0x20000},
		{0x50000000, 0x100000}, {0x51000000, 0x200000}, {0x7fc00000, 0x400000},
	};
	expect_list(t, &memblock.reserved, reserved, ARRAY_SIZE(reserved));
	const Range memory[] = {{0x40000000, 0x12000000}, {0x52010000, 0x2dff0000}};
	expect_list(t, &memblock.memory, memory, ARRAY_SIZE(memory));
	KT_EXPECT(t, ktest_log::contains(
		"OF: fdt: Reserved memory: invalid reg property in 'bad@54000000', skipping node."));
	KT_EXPECT(t, ktest_log::contains(
		"OF: fdt: Reserved memory: failed to reserve memory for node 'zero@56000000': base "));
}

void reserved_memory_bad_root(struct ktest *t)
{
	void *blob = blob_edit_copy(ktest_dtb_unflatten);
	int rmem = blob ? fdt_path_offset(blob, "/reserved-memory") : -1;
	KT_EXPECT(t, rmem >= 0 && !fdt_setprop_u32(blob, rmem, "#size-cells", 2));
	BootBlobSandbox sandbox(blob);
	MemblockSandbox boot_memory;
	of_fdt_scan_early(early_init_dt_scan_root, nullptr);
	ktest_log::start();
	of_fdt_reserve_memory();
	ktest_log::stop();
	const Range want[] = {{0x48000000, 0x10000}, {0x49000000, 0x20000}};
	expect_list(t, &memblock.reserved, want, ARRAY_SIZE(want));
	KT_EXPECT(t, ktest_log::contains("OF: fdt: Reserved memory: unsupported node format, ignoring"));

	// Root cell counts of 0: entries of no cells are refused, not divided by.
	dt_root_addr_cells = dt_root_size_cells = 0;
	fdt_setprop_u32(blob, rmem, "#size-cells", 0);
	fdt_setprop_u32(blob, rmem, "#address-cells", 0);
	ktest_log::start();
	of_fdt_reserve_memory();
	ktest_log::stop();
	expect_list(t, &memblock.reserved, want, ARRAY_SIZE(want));
	KT_EXPECT(t, ktest_log::contains("invalid reg property in 'two@50000000'"));

	BootBlobSandbox none(nullptr);
	of_fdt_reserve_memory();
	expect_list(t, &memblock.reserved, want, ARRAY_SIZE(want));
}

void raw_blob_file(struct ktest *t)
{
	BootBlobSandbox sandbox(ktest_dtb_unflatten);
	const size_t size = fdt_totalsize(ktest_dtb_unflatten);
	char buf[32];
	KT_EXPECT_EQ(t, of_fdt_raw_read(nullptr, nullptr, nullptr, buf, 8, 16), 16);
	KT_EXPECT_MEMEQ(t, buf, ktest_dtb_unflatten + 8, 16);
	KT_EXPECT_EQ(t, of_fdt_raw_read(nullptr, nullptr, nullptr, buf, size - 4, 16), 4);
	KT_EXPECT_EQ(t, of_fdt_raw_read(nullptr, nullptr, nullptr, buf, size, 16), 0);

	// A blob changed since it was verified is not published.
	dt_boot_blob_crc = crc32_be(0xffffffff, ktest_dtb_unflatten, size) + 1;
	ktest_log::start();
	of_fdt_raw_init();
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("OF: fdt: not creating '/sys/firmware/fdt': CRC check failed"));
	dt_boot_blob_crc = crc32_be(0xffffffff, ktest_dtb_unflatten, size);
	ktest_log::start();
	of_fdt_raw_init();
	ktest_log::stop();
	KT_EXPECT(t, !ktest_log::contains("CRC check failed"));
}

// The services offered to architecture code: reserving the blob itself,
// cutting /memory's ranges, and moving the blob before unflattening it.
void architecture_services(struct ktest *t)
{
	void *blob = blob_edit_copy(ktest_dtb_scan);
	int memory = blob ? fdt_path_offset(blob, "/memory") : -1;
	const fdt32_t three[] = {cpu_to_fdt32(0x40000000), cpu_to_fdt32(0x10000),
	                         cpu_to_fdt32(0x41000000), cpu_to_fdt32(0x10000),
	                         cpu_to_fdt32(0x42000000), cpu_to_fdt32(0x10000)};
	KT_EXPECT(t, memory >= 0 && !fdt_setprop(blob, memory, "reg", three, sizeof(three)));
	{
		BootBlobSandbox sandbox(blob);
		of_fdt_limit_memory(2);
		int len = 0;
		const fdt32_t *reg = (const fdt32_t *)fdt_getprop(blob, memory, "reg", &len);
		KT_EXPECT(t, reg && len == 16 && fdt32_ld(&reg[2]) == 0x41000000);
		of_fdt_limit_memory(5);
		fdt_getprop(blob, memory, "reg", &len);
		KT_EXPECT_EQ(t, len, 16);

		MemblockSandbox boot_memory;
		of_fdt_reserve_self();
		const Range self[] = {{__pa(blob), fdt_totalsize(blob)}};
		expect_list(t, &memblock.reserved, self, 1);
	}

	LiveTreeFixture tree(ktest_dtb_unflatten);
	BootBlobSandbox sandbox(ktest_dtb_unflatten);
	of_fdt_copy_and_unflatten();
	KT_EXPECT(t, dt_boot_blob != ktest_dtb_unflatten);
	KT_EXPECT(t, dt_boot_blob && !((uintptr_t)dt_boot_blob & 63));
	KT_EXPECT_MEMEQ(t, dt_boot_blob, ktest_dtb_unflatten, fdt_totalsize(ktest_dtb_unflatten));
	struct dt_node *serial = dt("/serial@1000");
	KT_EXPECT(t, of_root && serial && serial->properties &&
	             (const char *)serial->properties->value > (const char *)dt_boot_blob);

	// Once the slab allocator works, boot allocations come from it even
	// with no boot memory left.
	{
		MemblockSandbox boot_memory;
		memblock_reserve(0x40000000, 0x40000000);
		void *late = of_fdt_early_alloc(64, 64);
		KT_EXPECT(t, late && kmem_is_slab_object(late));
		kfree(late);
	}

	BootBlobSandbox none(nullptr);
	ktest_log::start();
	of_fdt_copy_and_unflatten();
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("OF: fdt: No valid device tree found, continuing without"));
}

KTEST_SUITE(of_unflatten_reserve, "of_unflatten.reserve",
	KTEST_CASE(reserved_memory_from_blob),
	KTEST_CASE(reserved_memory_bad_root),
	KTEST_CASE(raw_blob_file),
	KTEST_CASE(architecture_services));

} // namespace
