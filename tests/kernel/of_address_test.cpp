// Address translation over the live tree (tests/kernel/dts/address.dts):
// "ranges" with differing cell counts, empty ranges (1:1), missing ranges,
// PCI and ISA buses, resources and their names, DMA windows and coherence,
// PCI host-bridge ranges, and the failures.
#include "of_fixture.h"
#include "dt_blobs.h"
#include <zorva/of_address.h>
#include <zorva/kernel.h>

namespace {

void resources_through_ranges(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_address);
	struct {
		const char *path;
		int index;
		int result;
		u64 start, size;
		unsigned long flags;
		const char *name;  // null: the node's path
	} cases[] = {
		{"/plain@9000000", 0, 0, 0x9000000, 0x1000, IORESOURCE_MEM, "regs"},
		{"/plain@9000000", 1, 0, 0x9001000, 0x100, IORESOURCE_MEM, nullptr},
		{"/plain@9000000", 2, -EINVAL, 0, 0, 0, nullptr},
		// The entry for child 8 KiB does not cover 4 KiB; the one from 0 does.
		{"/bus@40000000/dev@1000", 0, 0, 0x40001000, 0x100, IORESOURCE_MEM, "first"},
		{"/bus@40000000/dev@2000", 0, 0, 0x50000000, 0x100, IORESOURCE_MEM, nullptr},
		{"/bus@40000000/dev@20000", 0, -EINVAL, 0, 0, 0, nullptr},
		// Empty ranges: 1:1 at that level; none at all: no translation.
		{"/bus@40000000/identity/dev@3000", 0, 0, 0x40003000, 0x10, IORESOURCE_MEM, nullptr},
		{"/bus@40000000/closed/dev@10", 0, -EINVAL, 0, 0, 0, nullptr},
		// Two address cells inside the bus, one outside it.
		{"/bus@40000000/wide/dev@1,0", 0, 0, 0x40008080, 0x10, IORESOURCE_MEM, nullptr},
		// Sizes of no cells and address counts above 4 do not translate.
		{"/nosize-bus/dev@5", 0, -EINVAL, 0, 0, 0, nullptr},
		{"/broken-bus/dev@0", 0, -EINVAL, 0, 0, 0, nullptr},
		{"/bad-parent/mid/dev@0", 0, -EINVAL, 0, 0, 0, nullptr},
		// PCI: the first "assigned-addresses" entry, through the memory window.
		{"/pcie@10000000/dev@0,0", 0, 0, 0x10000100, 0x100, IORESOURCE_MEM, nullptr},
		// ISA: memory maps; I/O does not fit the memory-only ranges.
		{"/isa/mem@0,100", 0, 0, 0xa0000100, 0x10, IORESOURCE_MEM, nullptr},
		{"/isa/io@1,60", 0, -EINVAL, 0, 0, 0, nullptr},
	};
	for (const auto &c : cases) {
		struct dt_node *np = dt(c.path);
		struct resource r = {};
		int rc = np ? of_address_to_resource(np, c.index, &r) : -999;
		bool ok = rc == c.result;
		if (ok && !rc)
			ok = r.start == c.start && resource_size(&r) == c.size && r.flags == c.flags &&
			     same_text(r.name, c.name ? c.name : np->full_name) && !r.parent;
		if (!ok)
			ktest_fail(t, __FILE__, __LINE__, "%s[%d]: %d [%llx-%llx] %lx %s", c.path, c.index,
			           rc, r.start, r.end, r.flags, r.name ? r.name : "-");
	}
	ktest_log::start();
	struct resource r;
	of_address_to_resource(dt("/bad-parent/mid/dev@0"), 0, &r);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("OF: Bad cell count for "));
}

void addresses_and_bus_kinds(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_address);
	u64 size = 0;
	unsigned int flags = 0;
	// A "reg" of no size cells is readable; more than 4 address cells is not.
	const __be32 *a = of_get_address(dt("/nosize-bus/dev@5"), 0, &size, &flags);
	KT_EXPECT(t, a && of_cell(a) == 5 && size == 0 && flags == IORESOURCE_MEM);
	KT_EXPECT(t, !of_get_address(dt("/broken-bus/dev@0"), 0, nullptr, nullptr));
	KT_EXPECT(t, !of_get_address(of_root, 0, nullptr, nullptr));
	a = of_get_address(dt("/isa/io@1,60"), 0, &size, &flags);
	KT_EXPECT(t, a && flags == IORESOURCE_IO && size == 4);

	// PCI BARs by the low byte of the first cell: 0x10 + 4 * bar.
	struct dt_node *pdev = dt("/pcie@10000000/dev@0,0");
	a = of_get_pci_address(pdev, 1, &size, &flags);
	KT_EXPECT(t, a && of_cell(a) == 0x02000014 && size == 0x100 && flags == IORESOURCE_MEM);
	const __be32 *io = of_get_pci_address(pdev, 0, &size, &flags);
	KT_EXPECT(t, io && flags == IORESOURCE_IO && size == 0x20);
	KT_EXPECT(t, !of_get_pci_address(pdev, 2, nullptr, nullptr));
	KT_EXPECT(t, !of_get_pci_address(dt("/plain@9000000"), 0, nullptr, nullptr));
	struct resource r;
	KT_EXPECT_EQ(t, of_pci_address_to_resource(pdev, 1, &r), 0);
	KT_EXPECT(t, r.start == 0x10000100 && same_text(r.name, pdev->full_name));

	// The I/O BAR maps through the I/O window; the same PCI address marked
	// as memory does not.
	KT_EXPECT_EQ(t, of_translate_address(pdev, io), 0x3eff0020);
	const __be32 mem_at_io[3] = {__builtin_bswap32(0x02000000), 0, __builtin_bswap32(0x20)};
	KT_EXPECT_EQ(t, of_translate_address(pdev, mem_at_io), OF_BAD_ADDR);

	// A node at the root has nothing above it to translate through.
	KT_EXPECT_EQ(t, of_translate_address(of_root, mem_at_io), OF_BAD_ADDR);

	static const dt_match_entry devs[] = {{"", "", "test,dev", nullptr}, {}};
	struct dt_node *np = of_find_matching_node_by_address(nullptr, devs, 0x50000000);
	KT_EXPECT(t, np == dt("/bus@40000000/dev@2000"));
	of_node_put(np);
	KT_EXPECT(t, !of_find_matching_node_by_address(nullptr, devs, 0x50000100));

	void *map = of_io_request_and_map(dt("/bus@40000000/dev@20000"), 0, "x");
	KT_EXPECT(t, IS_ERR(map) && PTR_ERR(map) == -EINVAL);
	KT_EXPECT(t, of_iomap(dt("/bus@40000000/closed/dev@10"), 0) == nullptr);
}

KTEST_SUITE(of_address_translate, "of_address.translate",
	KTEST_CASE(resources_through_ranges),
	KTEST_CASE(addresses_and_bus_kinds));

void dma_windows(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_address);
	struct {
		const char *path;
		int result;
		u64 dma, cpu, size;
	} cases[] = {
		{"/bus@40000000/dev@1000", 0, 0x80000000, 0x0, 0x40000000},
		// An empty "dma-ranges" on the way up is passed.
		{"/bus@40000000/identity/dev@3000", 0, 0x80000000, 0x0, 0x40000000},
		{"/plain@9000000", -ENODEV, 0, 0, 0},
		{"/empty-dma/dev@100", -ENODEV, 0, 0, 0},
		// A window shorter than one entry.
		{"/short-dma/dev@100", -EINVAL, 0, 0, 0},
	};
	for (const auto &c : cases) {
		u64 dma = 0, cpu = 0, size = 0;
		int rc = of_dma_get_range(dt(c.path), &dma, &cpu, &size);
		if (rc != c.result || (!rc && (dma != c.dma || cpu != c.cpu || size != c.size)))
			ktest_fail(t, __FILE__, __LINE__, "%s: %d %llx %llx %llx", c.path, rc, dma, cpu, size);
	}
	u64 dma, cpu, size;
	KT_EXPECT_EQ(t, of_dma_get_range(nullptr, &dma, &cpu, &size), -EINVAL);
	KT_EXPECT(t, of_dma_is_coherent(dt("/bus@40000000/identity/dev@3000")));
	KT_EXPECT(t, !of_dma_is_coherent(dt("/bus@40000000/dev@1000")));
	KT_EXPECT(t, !of_dma_is_coherent(nullptr));
}

// Only empty "dma-ranges" up to the root: no window, and nothing read from
// the empty properties or from a missing node.
void dma_window_all_empty(struct ktest *t)
{
	void *blob = blob_edit_copy(ktest_dtb_address);
	KT_EXPECT(t, blob && !fdt_setprop(blob, 0, "dma-ranges", nullptr, 0));
	LiveTreeFixture tree(blob);
	u64 dma = 1, cpu = 1, size = 1;
	KT_EXPECT_EQ(t, of_dma_get_range(dt("/empty-dma/dev@100"), &dma, &cpu, &size), -ENODEV);
	KT_EXPECT(t, dma == 1 && cpu == 1 && size == 1);
}

void pci_host_ranges(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_address);
	struct dt_node *pcie = dt("/pcie@10000000");
	struct dt_pci_range_parser parser;
	struct dt_pci_range range;
	KT_EXPECT_EQ(t, of_pci_range_parser_init(&parser, pcie), 0);
	// Two contiguous memory windows merge; the prefetchable one after them
	// does not.
	const struct {
		u32 space, flags;
		u64 pci, cpu, size;
	} expect[] = {
		{0x01000000, IORESOURCE_IO, 0x0, 0x3eff0000, 0x10000},
		{0x02000000, IORESOURCE_MEM, 0x10000000, 0x10000000, 0x200000},
		{0x42000000, IORESOURCE_MEM | IORESOURCE_PREFETCH, 0x10200000, 0x10200000, 0x100000},
	};
	for (const auto &e : expect) {
		if (!of_pci_range_parser_one(&parser, &range)) {
			ktest_fail(t, __FILE__, __LINE__, "too few ranges");
			return;
		}
		if (range.pci_space != e.space || range.flags != e.flags || range.pci_addr != e.pci ||
		    range.cpu_addr != e.cpu || range.size != e.size)
			ktest_fail(t, __FILE__, __LINE__, "range %x %x %llx %llx %llx", range.pci_space,
			           range.flags, range.pci_addr, range.cpu_addr, range.size);
	}
	KT_EXPECT(t, !of_pci_range_parser_one(&parser, &range));
	KT_EXPECT(t, !of_pci_range_parser_one(&parser, nullptr));

	struct resource r;
	KT_EXPECT_EQ(t, of_pci_range_to_resource(&range, pcie, &r), 0);
	KT_EXPECT(t, r.start == 0x10200000 && r.end == 0x102fffff && same_text(r.name, pcie->full_name));
	KT_EXPECT(t, r.flags == (IORESOURCE_MEM | IORESOURCE_PREFETCH));

	KT_EXPECT_EQ(t, of_pci_range_parser_init(&parser, dt("/plain@9000000")), -ENOENT);
}

KTEST_SUITE(of_address_dma, "of_address.dma",
	KTEST_CASE(dma_windows),
	KTEST_CASE(dma_window_all_empty),
	KTEST_CASE(pci_host_ranges));

} // namespace
