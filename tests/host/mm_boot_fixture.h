// A small machine for the boot-time memory set-up on the host: boot memory
// regions (memblock) over frames 0 .. kMapPfns, a memory map array standing
// in for the virtual memory map, node records, and a window of real host
// memory at kWin (physical and virtual addresses are equal here) where boot
// allocations land. Include once per test program: it defines the
// neighbouring services the set-up calls.
#pragma once
#include <sys/mman.h>
#include <cstring>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include "page_alloc_double.h"
#include "memblock_reset.h"
#include <zorva/memblock.h>
#include <zorva/mmzone.h>
#include <zorva/bootmem.h>
#include <zorva/kmemleak.h>
#include <zorva/slab.h>
#include <asm/memory.h>
#include <asm/pgtable.h>
#include "../../mm/internal.h"
#include "../../mm/zone_setup.h"

namespace mmboot {

constexpr u64 P = PAGE_SIZE;
// Descriptors exist for frames below this (68 GiB of physical space).
constexpr unsigned long kMapPfns = 0x110000;
// Real memory for boot allocations: 256 MiB at 8 GiB, 64 MiB per node.
constexpr u64 kWin = 0x200000000ULL;
constexpr u64 kWinSize = 256ULL << 20;
constexpr unsigned long kWinPfn = kWin >> PAGE_SHIFT;
constexpr u64 kNodeWin = 64ULL << 20;
// The memory map array, at a fixed address so that the kernel-table indexes
// of its pieces are the same in every run.
constexpr u64 kMapBase = 0x400000000000ULL;
constexpr u64 kMapSize = kMapPfns * sizeof(struct page);

struct LeakCall {
	bool alloc;
	u64 addr;
	u64 size;
};

inline bool g_slab_ready;
inline bool g_kpti;
inline std::vector<LeakCall> g_leak_calls;
inline unsigned long g_free_pages;

inline struct page *g_map;
inline pglist_data g_nodes[4];

} // namespace mmboot

extern "C" {
u64 swapper_pg_dir[64];
unsigned long max_low_pfn;
u64 arm64_kernel_prot_ng(void) { return mmboot::g_kpti ? PTE_NG : 0; }

// The kernel image's section bounds, over an array: 64K code, 32K rodata,
// 64K init (whose second half starts the data), 32K more data, 16K bss
// (the host's linker keeps its own _edata and __bss_start).
char mmboot_image[0x40000];
__asm__(".globl _stext, _etext, __start_rodata, __end_rodata, __init_begin, __init_end\n"
        ".globl _sdata, _edata, __bss_start, __bss_stop\n"
        ".set _stext, mmboot_image + 0x0\n"
        ".set _etext, mmboot_image + 0x10000\n"
        ".set __start_rodata, mmboot_image + 0x10000\n"
        ".set __end_rodata, mmboot_image + 0x18000\n"
        ".set __init_begin, mmboot_image + 0x20000\n"
        ".set _sdata, mmboot_image + 0x28000\n"
        ".set __init_end, mmboot_image + 0x30000\n"
        ".set _edata, mmboot_image + 0x38000\n"
        ".set __bss_start, mmboot_image + 0x38000\n"
        ".set __bss_stop, mmboot_image + 0x3c000\n");

bool slab_ready(void) { return mmboot::g_slab_ready; }

void kmemleak_alloc(const void *ptr, size_t size, int, gfp_t)
{
	mmboot::g_leak_calls.push_back({true, (u64)ptr, size});
}

void kmemleak_free_part_phys(phys_addr_t phys, size_t size)
{
	mmboot::g_leak_calls.push_back({false, phys, size});
}

// The architecture's test: the frame lies in a memory region that is not
// no-map.
bool pfn_valid(unsigned long pfn) { return memblock_addr_is_mapped(PFN_PHYS(pfn)); }

int __node_distance(int from, int to) { return from == to ? 10 : 20; }
int _cond_resched(void) { return 0; }
unsigned long global_zone_counter_read(enum zone_stat_item item)
{
	return item == NR_FREE_PAGES ? mmboot::g_free_pages : 0;
}
}

namespace mmboot {

// Fresh (zeroed) mappings for every test.
inline void *map_fixed(u64 addr, u64 size)
{
	void *p = mmap((void *)addr, size, PROT_READ | PROT_WRITE,
	               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
	return p == MAP_FAILED ? nullptr : p;
}

inline void set_kpti(bool on) { g_kpti = on; }

inline void set_online(std::initializer_list<int> nodes)
{
	node_states[N_ONLINE] = {};
	node_states[N_POSSIBLE] = {};
	for (int n : nodes) {
		node_set_state(n, N_ONLINE);
		node_set_state(n, N_POSSIBLE);
	}
}

class MmBoot : public ::testing::Test {
protected:
	void SetUp() override
	{
		memblock_reset_for_test();
		// The linear map exists: boot allocations are written in place.
		memblock_growable = true;
		ASSERT_EQ(map_fixed(kWin, kWinSize), (void *)kWin);
		ASSERT_EQ(map_fixed(kMapBase, kMapSize), (void *)kMapBase);
		g_map = (struct page *)kMapBase;
		host_vmemmap = g_map;

		memset(mem_section, 0, sizeof(mem_section));
		highest_present_section = -1;
		memset(swapper_pg_dir, 0, sizeof(u64) * 64);
		vmemmap_buf = vmemmap_buf_end = nullptr;
		set_kpti(false);

		memset(g_nodes, 0, sizeof(g_nodes));
		for (int n = 0; n < 4; n++)
			node_data[n] = &g_nodes[n];
		set_online({0});
		node_states[N_MEMORY] = {{1UL}};
		node_states[N_NORMAL_MEMORY] = {{1UL}};

		memset(zone_lowest_pfn, 0, sizeof(zone_lowest_pfn));
		memset(zone_highest_pfn, 0, sizeof(zone_highest_pfn));
		memset(movable_start_pfn, 0, sizeof(movable_start_pfn));
		movable_zone = 0;
		kernelcore_pages = movablecore_pages = 0;
		kernelcore_mirror = false;
		dma_reserve_pages = 0;
		boot_kernel_pages = boot_all_pages = 0;
		memmap_highest_pfn = 0;
		early_pfn_cache = {};
		managed_pages_reset_done = false;
		totalram_pages = 0;
		max_low_pfn = kMapPfns;
		mminit_loglevel = 0;

		g_slab_ready = false;
		g_leak_calls.clear();
		g_free_pages = 0;
		host_page_alloc_reset();
		host_log().clear();
	}

	void TearDown() override
	{
		munmap((void *)kWin, kWinSize);
		munmap((void *)kMapBase, kMapSize);
	}

	// A fresh machine, for tables of cases.
	void Reset()
	{
		TearDown();
		SetUp();
	}

	// Memory of frames [start, end) on a node.
	static void add(unsigned long start, unsigned long end, int nid, unsigned long flags = 0)
	{
		ASSERT_EQ(memblock_add_on_node(PFN_PHYS(start), PFN_PHYS(end - start), nid), 0);
		if (flags & MEMBLOCK_MIRROR)
			memblock_flag_mirror(PFN_PHYS(start), PFN_PHYS(end - start));
		if (flags & MEMBLOCK_NOMAP)
			memblock_flag_nomap(PFN_PHYS(start), PFN_PHYS(end - start));
	}

	// Memory that only describes frames: never handed out by boot
	// allocations, which must land in the window.
	static void add_reserved(unsigned long start, unsigned long end, int nid)
	{
		add(start, end, nid);
		memblock_reserve(PFN_PHYS(start), PFN_PHYS(end - start));
	}

	// A window slice of real memory on a node.
	static void add_window(int nid)
	{
		ASSERT_EQ(memblock_add_on_node(kWin + nid * kNodeWin, kNodeWin, nid), 0);
	}

	// The architecture's part of the boot: sections, memory map, zones.
	static void boot(unsigned long dma_end, unsigned long normal_end)
	{
		int i, nid;
		unsigned long start, end;
		for_each_memblock_pfn_range(i, NUMA_NO_NODE, &start, &end, &nid)
			sections_mark_present(nid, start, end);
		sparse_maps_setup();
		zones_setup(dma_end, normal_end);
	}

	static void zones_setup(unsigned long dma_end, unsigned long normal_end)
	{
		unsigned long max_zone_pfn[MAX_NR_ZONES] = {dma_end, normal_end, 0};
		zones_boot_setup(max_zone_pfn);
	}

	static struct zone &zone(int nid, int j) { return g_nodes[nid].node_zones[j]; }

	static bool logged(const std::string &line) { return host_log().find(line) != std::string::npos; }

	// The log without the notes of services that are not built yet.
	static std::string log_lines()
	{
		std::string out, &log = host_log();
		for (size_t at = 0; at < log.size();) {
			size_t nl = log.find('\n', at);
			size_t end = nl == std::string::npos ? log.size() : nl + 1;
			std::string line = log.substr(at, end - at);
			if (line.find("pending: ") == std::string::npos)
				out += line;
			at = end;
		}
		return out;
	}
};

} // namespace mmboot
