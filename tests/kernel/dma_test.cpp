// DMA mapping in the running kernel, on a machine with memory above 4 GiB
// (so the software I/O TLB is set up at boot): a page above a 32-bit
// device's reach bounces through the area at map, sync and unmap time,
// one below it does not; the DMA-API debugging reports a double unmap, a
// sync in the wrong direction and an unchecked mapping error; DMA pools
// get their pages through the coherent allocation.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/device.h>
#include <zorva/dma-debug.h>
#include <zorva/dma-mapping.h>
#include <zorva/dmapool.h>
#include <zorva/gfp.h>
#include <zorva/list.h>
#include <zorva/mm.h>
#include <zorva/mm_types.h>
#include <zorva/memory_model.h>
#include <zorva/scatterlist.h>
#include <zorva/string.h>
#include <zorva/swiotlb.h>
#include <zorva/sprintf.h>
#include <asm/memory.h>

namespace {

constexpr phys_addr_t k4G = 1ULL << 32;

// A coherent device that reaches the low 4 GiB only.
struct test_device {
	u64 mask = DMA_BIT_MASK(32);
	struct device dev = {};
	test_device()
	{
		INIT_LIST_HEAD(&dev.dma_pools);
		INIT_LIST_HEAD(&dev.msi_list);
		dev.dma_mask = &mask;
		dev.coherent_dma_mask = DMA_BIT_MASK(32);
		arm64_dma_configure(&dev, 0, k4G, false, true);
	}
};

// A page on the requested side of 4 GiB (null when the machine has none).
struct page *page_where(bool high)
{
	struct page *kept[64];
	int n = 0;
	struct page *found = nullptr;
	while (n < 64) {
		struct page *p = alloc_pages(high ? GFP_KERNEL : GFP_DMA, 0);
		if (!p)
			break;
		if ((page_to_phys(p) >= k4G) == high) {
			found = p;
			break;
		}
		kept[n++] = p;
	}
	while (n)
		__free_pages(kept[--n], 0);
	return found;
}

bool debug_ready;

void ensure_debug()
{
	if (!debug_ready) {
		dma_debug_setup_entries(256);
		debug_ready = true;
	}
	dma_debug_all_errors = 1;
}

} // namespace

static void swiotlb_bounces_above_mask(struct ktest *t)
{
	KT_EXPECT(t, swiotlb_nr_tbl() >= IO_TLB_SEGSIZE);
	test_device td;
	struct page *high = page_where(true);
	KT_EXPECT(t, high != nullptr);
	if (!high)
		return;
	u8 *cpu = (u8 *)page_address(high);
	for (int i = 0; i < 3000; i++)
		cpu[i] = (u8)(i * 7);

	dma_addr_t bus = dma_map_page_attrs(&td.dev, high, 0, 3000, DMA_BIDIRECTIONAL, 0);
	KT_EXPECT(t, !dma_mapping_error(&td.dev, bus));
	KT_EXPECT(t, bus + 3000 - 1 <= td.mask);
	KT_EXPECT(t, is_swiotlb_buffer(dma_to_phys(&td.dev, bus)));
	u8 *slot = (u8 *)__va(dma_to_phys(&td.dev, bus));
	KT_EXPECT_MEMEQ(t, slot, cpu, 3000); // copied for the device

	// The device writes; the CPU sees it after a sync and after the unmap.
	memset(slot, 0x5a, 100);
	dma_sync_single_for_cpu(&td.dev, bus, 3000, DMA_BIDIRECTIONAL);
	KT_EXPECT_EQ(t, cpu[99], 0x5a);
	KT_EXPECT_EQ(t, cpu[100], (u8)(100 * 7));
	slot[2999] = 0xee;
	dma_unmap_page_attrs(&td.dev, bus, 3000, DMA_BIDIRECTIONAL, 0);
	KT_EXPECT_EQ(t, cpu[2999], 0xee);

	// To-device mappings are not copied back.
	bus = dma_map_page_attrs(&td.dev, high, 0, 64, DMA_TO_DEVICE, 0);
	KT_EXPECT(t, !dma_mapping_error(&td.dev, bus));
	((u8 *)__va(dma_to_phys(&td.dev, bus)))[0] = 0x11;
	dma_unmap_page_attrs(&td.dev, bus, 64, DMA_TO_DEVICE, 0);
	KT_EXPECT_EQ(t, cpu[0], 0x5a);
	__free_pages(high, 0);

	// A page the device reaches is used in place.
	struct page *low = page_where(false);
	KT_EXPECT(t, low != nullptr);
	if (!low)
		return;
	bus = dma_map_page_attrs(&td.dev, low, 128, 4096, DMA_FROM_DEVICE, 0);
	KT_EXPECT(t, !dma_mapping_error(&td.dev, bus));
	KT_EXPECT_EQ(t, bus, page_to_phys(low) + 128);
	dma_unmap_page_attrs(&td.dev, bus, 4096, DMA_FROM_DEVICE, 0);
	__free_pages(low, 0);
}

static void swiotlb_slot_runs(struct ktest *t)
{
	test_device td;
	struct page *high = page_where(true);
	KT_EXPECT(t, high != nullptr);
	if (!high)
		return;
	// Two 3000-byte mappings in a row take two slots each; a 64 KiB one
	// starts on a 32-slot stride.
	dma_addr_t a = dma_map_page_attrs(&td.dev, high, 0, 3000, DMA_TO_DEVICE, 0);
	dma_addr_t b = dma_map_page_attrs(&td.dev, high, 0, 3000, DMA_TO_DEVICE, 0);
	dma_addr_t c = dma_map_page_attrs(&td.dev, high, 0, 65536, DMA_TO_DEVICE, 0);
	KT_EXPECT(t, !dma_mapping_error(&td.dev, a) && !dma_mapping_error(&td.dev, b) &&
	             !dma_mapping_error(&td.dev, c));
	KT_EXPECT_EQ(t, b - a, 2 * 2048);
	// (The area starts on a 64 KiB boundary.)
	KT_EXPECT_EQ(t, dma_to_phys(&td.dev, c) % 65536, 0);
	dma_unmap_page_attrs(&td.dev, c, 65536, DMA_TO_DEVICE, 0);
	dma_unmap_page_attrs(&td.dev, b, 3000, DMA_TO_DEVICE, 0);
	dma_unmap_page_attrs(&td.dev, a, 3000, DMA_TO_DEVICE, 0);
	__free_pages(high, 0);
}

static void debug_reports_misuse(struct ktest *t)
{
	ensure_debug();
	test_device td;
	struct page *page = page_where(false);
	KT_EXPECT(t, page != nullptr);
	if (!page)
		return;

	// A double unmap.
	u32 errors = dma_debug_error_count();
	dma_addr_t bus = dma_map_page_attrs(&td.dev, page, 0, 512, DMA_TO_DEVICE, 0);
	KT_EXPECT(t, !dma_mapping_error(&td.dev, bus));
	ktest_log::start();
	dma_unmap_page_attrs(&td.dev, bus, 512, DMA_TO_DEVICE, 0);
	KT_EXPECT_EQ(t, dma_debug_error_count(), errors);
	dma_unmap_page_attrs(&td.dev, bus, 512, DMA_TO_DEVICE, 0);
	ktest_log::stop();
	KT_EXPECT_EQ(t, dma_debug_error_count(), errors + 1);
	char want[160];
	snprintf(want, sizeof(want),
	         "DMA-API: device driver tries to free DMA memory it has not allocated "
	         "[device address=0x%016llx] [size=512 bytes]",
	         (unsigned long long)bus);
	KT_EXPECT(t, ktest_log::contains(want));

	// A sync for the CPU in the wrong direction: two reports.
	bus = dma_map_page_attrs(&td.dev, page, 0, 512, DMA_TO_DEVICE, 0);
	KT_EXPECT(t, !dma_mapping_error(&td.dev, bus));
	ktest_log::start();
	dma_sync_single_for_cpu(&td.dev, bus, 512, DMA_FROM_DEVICE);
	ktest_log::stop();
	KT_EXPECT_EQ(t, dma_debug_error_count(), errors + 3);
	KT_EXPECT(t, ktest_log::contains("DMA-API: device driver syncs DMA memory with different direction "
	                                 "[device address="));
	KT_EXPECT(t, ktest_log::contains("[size=512 bytes] [mapped with DMA_TO_DEVICE] [synced with DMA_FROM_DEVICE]"));
	KT_EXPECT(t, ktest_log::contains("DMA-API: device driver syncs device read-only DMA memory for cpu"));
	KT_EXPECT(t, ktest_log::contains("Mapped at:"));
	// A sync past the mapping's end, and one of memory never mapped.
	ktest_log::start();
	dma_sync_single_for_device(&td.dev, bus, 1024, DMA_TO_DEVICE);
	dma_sync_single_for_device(&td.dev, bus + 8192 * 3, 16, DMA_TO_DEVICE);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("DMA-API: device driver syncs DMA memory outside allocated range"));
	KT_EXPECT(t, ktest_log::contains("DMA-API: device driver tries to sync DMA memory it has not allocated"));
	dma_unmap_page_attrs(&td.dev, bus, 512, DMA_TO_DEVICE, 0);

	// A mapping whose error was never checked, unmapped with another size.
	bus = dma_map_page_attrs(&td.dev, page, 0, 512, DMA_BIDIRECTIONAL, 0);
	errors = dma_debug_error_count();
	ktest_log::start();
	dma_unmap_page_attrs(&td.dev, bus, 256, DMA_BIDIRECTIONAL, 0);
	ktest_log::stop();
	KT_EXPECT_EQ(t, dma_debug_error_count(), errors + 2);
	KT_EXPECT(t, ktest_log::in_order("DMA-API: device driver frees DMA memory with different size",
	                                 "DMA-API: device driver failed to check map error"));
	__free_pages(page, 0);
}

static void dma_pool_blocks(struct ktest *t)
{
	ensure_debug();
	test_device td;
	u32 errors = dma_debug_error_count();
	struct dma_pool *pool = dma_pool_create("ktest-pool", &td.dev, 96, 32, 0);
	KT_EXPECT(t, pool != nullptr);
	if (!pool)
		return;
	void *blocks[200];
	dma_addr_t handles[200];
	for (int i = 0; i < 200; i++) {
		blocks[i] = dma_pool_alloc(pool, GFP_KERNEL, &handles[i]);
		KT_EXPECT(t, blocks[i] != nullptr);
		if (!blocks[i])
			return;
		// A coherent device sees the block at its own physical address.
		KT_EXPECT_EQ(t, handles[i], __pa(blocks[i]));
		KT_EXPECT_EQ(t, handles[i] % 32, 0);
		KT_EXPECT(t, handles[i] + 96 - 1 <= td.mask);
		memset(blocks[i], i, 96);
	}
	for (int i = 0; i < 200; i++) {
		KT_EXPECT_EQ(t, ((u8 *)blocks[i])[95], (u8)i);
		dma_pool_free(pool, blocks[i], handles[i]);
	}
	dma_pool_destroy(pool);
	KT_EXPECT_EQ(t, dma_debug_error_count(), errors);
}

// A software device addresses memory by kernel virtual address: the DMA
// addresses the virtual operations hand out are the CPU's own.
static void virtual_addresses_for_software_devices(struct ktest *t)
{
	test_device d;
	d.dev.dma_ops = &dma_virt_ops;
	dma_addr_t handle = 0;
	void *buf = dma_coherent_alloc(&d.dev, 3 * PAGE_SIZE, &handle, GFP_KERNEL);
	KT_EXPECT(t, buf != nullptr);
	KT_EXPECT_EQ(t, handle, (unsigned long)buf);

	struct page *page = alloc_pages(GFP_KERNEL, 0);
	KT_EXPECT(t, page != nullptr);
	if (buf && page) {
		dma_addr_t addr = dma_map_page_attrs(&d.dev, page, 100, 200, DMA_TO_DEVICE, 0);
		KT_EXPECT_EQ(t, addr, (unsigned long)page_address(page) + 100);
		KT_EXPECT_EQ(t, dma_mapping_error(&d.dev, addr), 0);
		dma_unmap_page_attrs(&d.dev, addr, 200, DMA_TO_DEVICE, 0);

		struct scatterlist sg[2];
		sg_init_table(sg, 2);
		sg_set_page(&sg[0], page, 64, 32);
		sg_set_buf(&sg[1], (char *)buf + PAGE_SIZE + 8, 512);
		KT_EXPECT_EQ(t, dma_map_sg_attrs(&d.dev, sg, 2, DMA_FROM_DEVICE, 0), 2);
		KT_EXPECT_EQ(t, sg[0].dma_address, (unsigned long)page_address(page) + 32);
		KT_EXPECT_EQ(t, sg[0].dma_length, 64);
		KT_EXPECT_EQ(t, sg[1].dma_address, (unsigned long)buf + PAGE_SIZE + 8);
		KT_EXPECT_EQ(t, sg[1].dma_length, 512);
		dma_unmap_sg_attrs(&d.dev, sg, 2, DMA_FROM_DEVICE, 0);
	}
	if (page)
		__free_pages(page, 0);
	if (buf)
		dma_coherent_free(&d.dev, 3 * PAGE_SIZE, buf, handle);
}

KTEST_SUITE(dma, "dma",
	KTEST_CASE(swiotlb_bounces_above_mask),
	KTEST_CASE(swiotlb_slot_runs),
	KTEST_CASE(debug_reports_misuse),
	KTEST_CASE(dma_pool_blocks),
	KTEST_CASE(virtual_addresses_for_software_devices));
