// Boot memory regions on the machine this boot runs on: QEMU's memory node
// is memory once the device tree has been scanned, the tree's blob is
// reserved, boot allocations come out reserved (and zeroed), and
// "memblock=debug" logs the changes.
#include "ktest.h"
#include "log_capture.h"
#include "memblock_sandbox.h"
#include <zorva/memblock.h>
#include <zorva/slab.h>
#include <zorva/of_fdt.h>
#include <zorva/init.h>
#include <zorva/start.h>
#include <asm/memory.h>
#include <libfdt.h>
#include <asm/setup.h>


namespace {

u64 be_cells(const fdt32_t *p, int cells)
{
	u64 v = 0;
	while (cells--)
		v = (v << 32) | fdt32_to_cpu(*p++);
	return v;
}

// Every "reg" range of the tree's memory nodes is memory, and nothing else
// is.
void memory_nodes_are_memory(struct ktest *t)
{
	const void *blob = dt_boot_blob;
	u64 total = 0, lowest = ~0ULL;
	int ranges = 0;
	KT_EXPECT(t, blob != nullptr);
	for (int node = fdt_node_offset_by_prop_value(blob, -1, "device_type", "memory", 7); node >= 0;
	     node = fdt_node_offset_by_prop_value(blob, node, "device_type", "memory", 7)) {
		int len;
		const fdt32_t *reg = (const fdt32_t *)fdt_getprop(blob, node, "reg", &len);
		int cells = dt_root_addr_cells + dt_root_size_cells;
		for (int i = 0; reg && i + cells <= len / 4; i += cells) {
			u64 base = be_cells(reg + i, dt_root_addr_cells);
			u64 size = be_cells(reg + i + dt_root_addr_cells, dt_root_size_cells);
			if (!memblock_contains_range(base, size))
				ktest_fail(t, __FILE__, __LINE__, "[%#llx+%#llx) is not memory", base, size);
			total += size;
			lowest = min(lowest, base);
			ranges++;
		}
	}
	KT_EXPECT(t, ranges > 0);
	// QEMU's virt machine: RAM from 1 GiB, as much as "-m" asked for.
	KT_EXPECT_EQ(t, lowest, 0x40000000);
	KT_EXPECT_EQ(t, memblock_ram_start(), lowest);
	KT_EXPECT_EQ(t, memblock_memory_total(), total);
	KT_EXPECT_EQ(t, memblock_ram_end(), lowest + total);
	KT_EXPECT_EQ(t, memblock.memory.cnt, ranges);
	KT_EXPECT(t, !memblock_contains_addr(lowest - 1));
	// The kernel image lies in it.
	KT_EXPECT(t, memblock_contains_range(__pa(_text), (u64)(_end - _text)));
}

void device_tree_blob_is_reserved(struct ktest *t)
{
	u64 first = boot_fdt_phys, last = first + fdt_totalsize(dt_boot_blob) - 1;
	bool whole = false;
	phys_addr_t start, end;
	u64 i;
	for_each_memblock_reserved(i, &start, &end)
		whole |= start <= first && end >= last;
	KT_EXPECT(t, whole);
	KT_EXPECT(t, memblock_range_overlaps_reserved(first, 1));
}

// Before the linear map covers memory, virtual boot allocations come from
// the kernel image's own boot arena; either way they are reserved.
void virtual_allocations_are_reserved_and_zeroed(struct ktest *t)
{
	// The start function's copies of the command line.
	KT_EXPECT(t, memblock_is_reserved_addr(__pa(cmdline_saved)));
	KT_EXPECT(t, memblock_is_reserved_addr(__pa(cmdline_static)));

	// The tests run after the start-up: late callers get zeroed slab
	// memory instead of boot memory.
	u8 *a = (u8 *)memblock_virt_alloc_try_nid(3000, 0, 0, BOOTMEM_ALLOC_ACCESSIBLE, NUMA_NO_NODE);
	KT_EXPECT(t, a != nullptr);
	if (!a)
		return;
	KT_EXPECT(t, kmem_is_slab_object(a));
	KT_EXPECT(t, !memblock_is_reserved_addr(__pa(a)));
	size_t nonzero = 0;
	for (int i = 0; i < 3000; i++)
		nonzero += a[i] != 0;
	KT_EXPECT_EQ(t, nonzero, 0);
	kfree(a);
}

// Physical allocations on a memory map like QEMU's (1 GiB at 0x40000000,
// nothing taken): from the top by default, from just above the kernel image
// bottom-up.
void physical_allocation_on_the_memory_map(struct ktest *t)
{
	MemblockSandbox sandbox;
	phys_addr_t reserved = memblock_reserved_total();
	phys_addr_t top = memblock_alloc_below(PAGE_SIZE, PAGE_SIZE, BOOTMEM_ALLOC_ANYWHERE);
	KT_EXPECT_EQ(t, top, memblock_ram_end() - PAGE_SIZE);
	KT_EXPECT(t, memblock_is_reserved_addr(top));
	KT_EXPECT_EQ(t, memblock_reserved_total(), reserved + PAGE_SIZE);

	memblock.alloc_upwards = true;
	phys_addr_t low = memblock_alloc_in_range(PAGE_SIZE, PAGE_SIZE, 0, 0, NUMA_NO_NODE, MEMBLOCK_NONE);
	memblock.alloc_upwards = false;
	KT_EXPECT_EQ(t, low, ALIGN(__pa(_end), PAGE_SIZE));

	KT_EXPECT_EQ(t, memblock_free(top, PAGE_SIZE), 0);
	KT_EXPECT_EQ(t, memblock_free(low, PAGE_SIZE), 0);
	KT_EXPECT(t, !memblock_is_reserved_addr(top));
	KT_EXPECT_EQ(t, memblock_reserved_total(), reserved);
}

// The test boots with "memblock=debug".
void debug_option_logs_changes(struct ktest *t)
{
	KT_EXPECT(t, memblock_verbose);
	const struct boot_option *opt = nullptr;
	for (const struct boot_option *p = __setup_start; p < __setup_end; p++)
		if (p->early && !strcmp(p->text, "memblock"))
			opt = p;
	KT_EXPECT(t, opt != nullptr);
	if (opt) {
		// Other values are accepted and change nothing.
		memblock_verbose = false;
		KT_EXPECT_EQ(t, opt->handler((char *)"verbose"), 0);
		KT_EXPECT_EQ(t, opt->handler(nullptr), 0);
		KT_EXPECT(t, !memblock_verbose);
		KT_EXPECT_EQ(t, opt->handler((char *)"debug"), 0);
		KT_EXPECT(t, memblock_verbose);
	}

	phys_addr_t top = memblock_ram_end() - PAGE_SIZE;
	ktest_log::start();
	memblock_reserve(top, PAGE_SIZE);
	memblock_free(top, PAGE_SIZE);
	memblock_dump_all_regions();
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("memblock_reserve: ["));
	KT_EXPECT(t, ktest_log::contains("]    memblock_free: ["));
	KT_EXPECT(t, ktest_log::contains("] MEMBLOCK configuration:\n"));
	KT_EXPECT(t, ktest_log::contains("]  memory.cnt  = 0x1\n"));
	KT_EXPECT(t, ktest_log::contains("]  memory[0x0]\t["));
	KT_EXPECT(t, ktest_log::contains("]  reserved.cnt  = 0x"));
	KT_EXPECT(t, ktest_log::contains(" bytes flags: 0x0\n"));
}

} // namespace

KTEST_SUITE(memblock, "memblock",
	KTEST_CASE(memory_nodes_are_memory),
	KTEST_CASE(device_tree_blob_is_reserved),
	KTEST_CASE(virtual_allocations_are_reserved_and_zeroed),
	KTEST_CASE(physical_allocation_on_the_memory_map),
	KTEST_CASE(debug_option_logs_changes));
