// Reserved memory regions: the table, placement of dynamic regions, overlap
// reports, region types and device assignment.
#include "of_fixture.h"
#include "memblock_sandbox.h"
#include "dt_blobs.h"
#include <zorva/of_reserved_mem.h>
#include <zorva/device.h>

extern "C" const char ktest_dtb_rmem[];

namespace {

// The region table emptied for one test and put back afterwards.
struct RmemTableSandbox {
	struct rmem_region saved[MAX_RESERVED_REGIONS];
	int count;
	RmemTableSandbox() : count(rmem_region_count)
	{
		memcpy(saved, rmem_regions, sizeof(saved));
		rmem_region_count = 0;
	}
	~RmemTableSandbox()
	{
		memcpy(rmem_regions, saved, sizeof(saved));
		rmem_region_count = count;
	}
};

struct rmem_region *region(const char *name)
{
	for (int i = 0; i < rmem_region_count; i++)
		if (same_text(rmem_regions[i].name, name))
			return &rmem_regions[i];
	return nullptr;
}

void table_limit(struct ktest *t)
{
	RmemTableSandbox table;
	ktest_log::start();
	for (int i = 0; i < MAX_RESERVED_REGIONS + 1; i++)
		rmem_save_node(0, i == MAX_RESERVED_REGIONS ? "extra" : "r", 0x1000 * (i + 1), 0x1000);
	ktest_log::stop();
	KT_EXPECT_EQ(t, rmem_region_count, MAX_RESERVED_REGIONS);
	KT_EXPECT(t, !region("extra"));
	KT_EXPECT_EQ(t, ktest_log::count("OF: reserved mem: not enough space all defined regions."), 1);
}

void boot_scan_places_and_checks(struct ktest *t)
{
	BootBlobSandbox sandbox(ktest_dtb_rmem);
	MemblockSandbox boot_memory;
	RmemTableSandbox table;
	of_fdt_scan_early(early_init_dt_scan_root, nullptr);
	ktest_log::start();
	of_fdt_reserve_memory();
	ktest_log::stop();

	// a and b overlap; b and c only touch.
	KT_EXPECT_EQ(t, ktest_log::count("OVERLAP DETECTED!"), 1);
	KT_EXPECT(t, ktest_log::contains("a@48000000 (0x0000000048000000--0x0000000048100000) overlaps "
	                                 "with b@48080000 (0x0000000048080000--0x0000000048180000)"));

	// The first alloc-range has no room: what lands below it is given back
	// and the region goes to the second.
	struct rmem_region *dyn = region("dyn");
	KT_EXPECT(t, dyn && dyn->base >= 0x60000000 && dyn->base + dyn->size <= 0x61000000);
	KT_EXPECT(t, dyn && dyn->size == 0x100000 && !(dyn->base & 0xfffff) && dyn->phandle == 0x10);
	struct rmem_region *nophandle = region("nophandle");
	KT_EXPECT(t, nophandle && nophandle->base && nophandle->size == 0x10000 && !nophandle->phandle);
	// Reserved: a..b, the two dynamic regions and the refused pool (placed
	// before it is offered); c is taken out of memory.
	KT_EXPECT_EQ(t, memblock.reserved.total_size, 0x180000ULL + 0x100000 + 0x10000 + 0x200000);
	KT_EXPECT(t, !memblock_contains_addr(0x48180000));

	// The wrong-length size: skipped, never offered to a type.
	struct rmem_region *bad = region("badsize");
	KT_EXPECT(t, bad && !bad->size && !bad->base && !bad->ops);
	KT_EXPECT(t, ktest_log::contains("OF: reserved mem: invalid size property in 'badsize' node."));
	// The reusable pool is placed but no type takes it.
	struct rmem_region *pool = region("pool");
	KT_EXPECT(t, pool && pool->size == 0x200000 && !pool->ops);
	KT_EXPECT(t, !ktest_log::contains("initialized node"));

	// Assignment through "memory-region".
	LiveTreeFixture tree(ktest_dtb_rmem);
	KT_EXPECT(t, tree.ok());
	struct device dev = {};
	KT_EXPECT_EQ(t, of_reserved_mem_device_init_by_idx(nullptr, dt("/dev"), 0), -EINVAL);
	KT_EXPECT_EQ(t, of_reserved_mem_device_init_by_idx(&dev, nullptr, 0), -EINVAL);
	KT_EXPECT_EQ(t, of_reserved_mem_device_init_by_idx(&dev, dt("/dev"), 0), -EINVAL); // no ops
	KT_EXPECT_EQ(t, of_reserved_mem_device_init_by_idx(&dev, dt("/dev"), 1), -EINVAL); // no ops
	KT_EXPECT_EQ(t, of_reserved_mem_device_init_by_idx(&dev, dt("/dev"), 2), -ENODEV);
	KT_EXPECT_EQ(t, of_reserved_mem_device_init_by_idx(&dev, dt("/dev2"), 0), -EINVAL); // no region
	// Releasing a device without assignment does nothing.
	of_reserved_mem_device_release(&dev);
}

// A region type whose device_init counts its calls.
int init_calls;
int count_init(struct rmem_region *, struct device *)
{
	init_calls++;
	return 0;
}
const struct rmem_region_ops counting_ops = {.device_init = count_init};

void assignment_record_failure_leaves_nothing(struct ktest *t)
{
	RmemTableSandbox table;
	LiveTreeFixture tree(ktest_dtb_rmem);
	rmem_save_node(0, "dyn", 0x60000000, 0x100000);
	rmem_regions[0].phandle = 0x10;
	rmem_regions[0].ops = &counting_ops;
	struct device dev = {};
	init_calls = 0;
	int r = of_reserved_mem_device_init_by_idx(&dev, dt("/dev"), 1);
	// Without a kernel allocator the record cannot be made: the region's
	// type is then never asked.
	if (r == -ENOMEM)
		KT_EXPECT_EQ(t, init_calls, 0);
	else {
		KT_EXPECT_EQ(t, r, 0);
		KT_EXPECT_EQ(t, init_calls, 1);
		of_reserved_mem_device_release(&dev);
	}
}

} // namespace

KTEST_SUITE(of_reserved_mem, "of_reserved_mem",
	KTEST_CASE(table_limit),
	KTEST_CASE(boot_scan_places_and_checks),
	KTEST_CASE(assignment_record_failure_leaves_nothing));
