// The boot memory layout: the start of the linear map and what it drops, the
// crash-kernel reservation, the layout the boot settled on, and (in the
// "memlayout_options" boot) the "mem", "initrd" and "keepinitrd" options.
#include "ktest.h"
#include "log_capture.h"
#include "memblock_sandbox.h"
#include <zorva/memblock.h>
#include <zorva/mmzone.h>
#include <zorva/ioport.h>
#include <zorva/kexec.h>
#include <zorva/init.h>
#include <zorva/memory_model.h>
#include <zorva/start.h>
#include <asm/memory.h>
#include "../../arch/arm64/mm/internal.h"

namespace {

constexpr phys_addr_t G = 1ULL << 30;
constexpr phys_addr_t kLinearSize = 1ULL << 47;

void linear_map_start(struct ktest *t)
{
	static const struct {
		const char *what;
		phys_addr_t base, size, kernel_end;
		phys_addr_t start, first, end;   // the start chosen, and the memory left
	} cases[] = {
		{"RAM at 2 GiB", 0x80000000, 0x800000000, 0x81000000, 0x80000000, 0x80000000, 0x880000000},
		{"RAM not at a GiB", 0x80200000, 0x40000000, 0x81000000, 0x80000000, 0x80200000, 0xc0200000},
		// More than the linear map holds: what lies beyond its reach from
		// the start of RAM goes...
		{"RAM beyond 128 TiB", 0, kLinearSize + 3 * G + 0x1000000, 0x81000000, 0, 0, kLinearSize},
		// ...unless the kernel lies there: then the top is kept (never the
		// kernel clipped) and the bottom dropped.
		{"kernel beyond 128 TiB", 0, kLinearSize + 3 * G + 0x1000000, kLinearSize + 3 * G, 3 * G,
		 3 * G, kLinearSize + 3 * G},
	};
	for (auto &c : cases) {
		MemblockSandbox sandbox;
		MemblockSandbox::empty(&memblock.memory);
		memblock_add(c.base, c.size);
		phys_addr_t start = arm64_memstart_fit(c.kernel_end);
		if (start != c.start || memblock_ram_start() != c.first || memblock_ram_end() != c.end)
			ktest_fail(t, __FILE__, __LINE__, "%s: start %llx, memory %llx-%llx", c.what, start,
			           memblock_ram_start(), memblock_ram_end());
	}
}

// Crash-kernel reservations on the sandbox's memory (1 GiB at 0x40000000,
// 0x40000000-0x40400000 taken).
void crash_kernel_reservation(struct ktest *t)
{
	static const struct {
		u64 size, base;
		const char *message;
		u64 start;   // 0: nothing reserved
	} cases[] = {
		{256UL << 20, 0x48100000, "cannot reserve crashkernel: base address is not 2MB aligned", 0},
		{256UL << 20, 0x78000000, "cannot reserve crashkernel: region is not memory", 0},
		{256UL << 20, 0x40200000, "cannot reserve crashkernel: region overlaps reserved memory", 0},
		{2UL << 30, 0, "cannot allocate crashkernel (size:0x80000000)", 0},
		{0x123456, 0x48000000, "crashkernel reserved: 0x0000000048000000 - 0x0000000048130000 (1 MB)",
		 0x48000000},
		// Anywhere: the highest 2 MiB-aligned range below the DMA zone limit.
		{64UL << 20, 0, "crashkernel reserved: 0x000000007c000000 - 0x0000000080000000 (64 MB)",
		 0x7c000000},
	};
	struct resource saved = crashk_res;
	phys_addr_t saved_limit = arm64_dma_phys_limit;
	for (auto &c : cases) {
		MemblockSandbox sandbox;
		memblock_reserve(0x40000000, 0x400000);
		arm64_dma_phys_limit = 0x80000000;
		crashk_res.start = crashk_res.end = 0;
		phys_addr_t reserved = memblock_reserved_total();
		ktest_log::start();
		arm64_crashkernel_reserve(c.size, c.base);
		ktest_log::stop();
		if (!ktest_log::contains(c.message))
			ktest_fail(t, __FILE__, __LINE__, "no \"%s\"", c.message);
		if (!c.start) {
			KT_EXPECT_EQ(t, memblock_reserved_total(), reserved);
			KT_EXPECT_EQ(t, crashk_res.end, 0);
		} else {
			u64 size = ALIGN(c.size, PAGE_SIZE);
			KT_EXPECT_EQ(t, memblock_reserved_total(), reserved + size);
			KT_EXPECT_EQ(t, crashk_res.start, c.start);
			KT_EXPECT_EQ(t, crashk_res.end, c.start + size - 1);
		}
	}
	crashk_res = saved;
	arm64_dma_phys_limit = saved_limit;
}

void valid_frames(struct ktest *t)
{
	MemblockSandbox sandbox;
	memblock_add(0x100000000, 0x10000000);
	memblock_flag_nomap(0x100000000, 0x10000000);
	static const struct {
		unsigned long pfn;
		bool valid;
	} cases[] = {
		{0x4000, true}, {0x7fff, true}, {0x8000, false}, {0x3fff, false},
		{0x10000, false},                  // no-map memory
		{(1UL << 48) + 0x4000, false},     // its address would wrap round to RAM
	};
	for (auto &c : cases)
		if (pfn_valid(c.pfn) != c.valid)
			ktest_fail(t, __FILE__, __LINE__, "frame %lx", c.pfn);
}

// The layout this boot settled on (QEMU's RAM at 0x40000000, any size).
void boot_layout(struct ktest *t)
{
	phys_addr_t end = memblock_ram_end();
	KT_EXPECT_EQ(t, memstart_addr, 0x40000000);
	KT_EXPECT_EQ(t, memblock_ram_start(), 0x40000000);
	KT_EXPECT_EQ(t, max_pfn, end >> PAGE_SHIFT);
	KT_EXPECT_EQ(t, max_low_pfn, max_pfn);
	KT_EXPECT_EQ(t, (u64)high_memory, 0xffff800000000000ULL + (end - 0x40000000));
	KT_EXPECT_EQ(t, arm64_dma_phys_limit, min(end, (phys_addr_t)0x100000000));
	// The image is reserved, from its header to its end.
	KT_EXPECT(t, memblock_is_reserved_addr(__pa_symbol(_text) - 0x1000));
	KT_EXPECT(t, memblock_is_reserved_addr(__pa_symbol(_end) - 1));
	KT_EXPECT_EQ(t, memory_limit, ~(phys_addr_t)0);
	KT_EXPECT(t, !keep_initrd);
	KT_EXPECT(t, pfn_valid(PHYS_PFN(__pa_symbol(_text))));
}

// Booted with "mem=256M initrd=0x58000000,0x10000 keepinitrd": 256 MiB of
// RAM (the image lies inside), and the RAM disk's page above it is memory
// again and reserved.
void options(struct ktest *t)
{
	KT_EXPECT_EQ(t, memory_limit, 256UL << 20);
	KT_EXPECT_EQ(t, memblock_memory_total(), (256UL << 20) + PAGE_SIZE);
	KT_EXPECT(t, memblock_contains_range(0x40000000, 256UL << 20));
	KT_EXPECT(t, !memblock_contains_addr(0x50000000));
	KT_EXPECT(t, memblock_contains_range(0x58000000, PAGE_SIZE));
	KT_EXPECT(t, memblock_is_reserved_addr(0x58000000));
	KT_EXPECT_EQ(t, initrd_start, 0xffff800000000000ULL + 0x18000000);
	KT_EXPECT_EQ(t, initrd_end, initrd_start + 0x10000);
	KT_EXPECT_EQ(t, max_pfn, 0x58010000 >> PAGE_SHIFT);
	KT_EXPECT(t, keep_initrd);

	// The RAM disk's memory is kept after unpacking.
	unsigned long pages = totalram_pages;
	ktest_log::start();
	arm64_free_initrd(initrd_start, initrd_end);
	ktest_log::stop();
	KT_EXPECT(t, !ktest_log::contains("Freeing initrd memory"));
	KT_EXPECT_EQ(t, totalram_pages, pages);
	KT_EXPECT(t, memblock_is_reserved_addr(0x58000000));
}

} // namespace

KTEST_SUITE(memlayout, "memlayout",
	KTEST_CASE(linear_map_start),
	KTEST_CASE(crash_kernel_reservation),
	KTEST_CASE(valid_frames),
	KTEST_CASE(boot_layout));

KTEST_SUITE(memlayout_options, "memlayout_options", KTEST_CASE(options));
