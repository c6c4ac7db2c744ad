// The boot memory layout: which physical memory the kernel uses and where
// the linear map starts, the "mem" limit, the initial RAM disk, the crash
// kernel and crash-dump reservations, the DMA zone limit, the zones and the
// memory model; later the hand-over of boot memory to the page allocator,
// the virtual layout report and the freeing of the init sections and of the
// initial RAM disk.
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/init.h>
#include <zorva/start.h>
#include <zorva/kstrtox.h>
#include <zorva/memblock.h>
#include <zorva/bootmem.h>
#include <zorva/mmzone.h>
#include <zorva/mm.h>
#include <zorva/ioport.h>
#include <zorva/kexec.h>
#include <zorva/notifier.h>
#include <zorva/of_fdt.h>
#include <zorva/swiotlb.h>
#include <zorva/dma-contiguous.h>
#include <zorva/vmalloc.h>
#include <asm/memory.h>
#include <asm/fixmap.h>
#include <asm/pgtable.h>
#include "internal.h"
#include "../../../mm/internal.h"
#include <asm/sections.h>
#include <zorva/panic.h>

extern "C" {

// Physical start of RAM under the linear map.
s64 memstart_addr;
unsigned long max_pfn;
unsigned long max_low_pfn;
void *high_memory;
phys_addr_t memory_limit = ~(phys_addr_t)0;
phys_addr_t arm64_dma_phys_limit;
phys_addr_t elfcorehdr_addr, elfcorehdr_size;
bool keep_initrd;
}

namespace {

// Half of the kernel's 48-bit space.
constexpr phys_addr_t kLinearRegionSize = LINEAR_MAP_SIZE;

// ---- Boot options ----

int __init early_mem(char *p)
{
	if (!p)
		return 1;
	memory_limit = memparse(p, &p) & PAGE_MASK;
	pr_notice("Memory limited to %lldMB\n", (long long)(memory_limit >> 20));
	return 0;
}
early_param("mem", early_mem);

// "initrd=<start>,<size>"; a value without the comma is ignored.
int __init early_initrd(char *p)
{
	if (!p)
		return 0;
	char *endp;
	unsigned long long start = memparse(p, &endp);
	if (*endp == ',') {
		unsigned long long size = memparse(endp + 1, nullptr);
		initrd_start = start;
		initrd_end = start + size;
	}
	return 0;
}
early_param("initrd", early_initrd);

int __init keepinitrd_setup(char *)
{
	keep_initrd = true;
	return 1;
}
__setup("keepinitrd", keepinitrd_setup);

// ---- Device-tree properties of /chosen ----

struct chosen_range {
	const char *property;
	u64 base, size;
};

// A (base, size) pair of /chosen; ignored when shorter.
int __init scan_chosen_range(int node, const char *uname, int depth, void *data)
{
	if (depth != 1 || strcmp(uname, "chosen"))
		return 0;
	auto *range = (struct chosen_range *)data;
	int len;
	const __be32 *p = (const __be32 *)of_fdt_get_early_prop(node, range->property, &len);
	if (p && len >= (dt_root_addr_cells + dt_root_size_cells) * 4) {
		range->base = of_fdt_read_cells(dt_root_addr_cells, &p);
		range->size = of_fdt_read_cells(dt_root_size_cells, &p);
	}
	return 1;
}

struct chosen_range __init chosen_range_of(const char *property)
{
	struct chosen_range range = {property, 0, 0};
	of_fdt_scan_early(scan_chosen_range, &range);
	return range;
}

// ---- Boot memory set-up steps ----

void __init reserve_initrd_range(void)
{
	if (!initrd_start)
		return;
	phys_addr_t base = initrd_start & PAGE_MASK;
	phys_addr_t size = ALIGN(initrd_end, PAGE_SIZE) - base;
	phys_addr_t ram_start = memblock_ram_start();
	if (WARN(base < ram_start || base + size > ram_start + kLinearRegionSize,
	         "initrd not fully accessible via the linear mapping -- please check your bootloader ...\n")) {
		initrd_start = 0;
		return;
	}
	// Back as plain memory (no flags) and reserved, even where "mem" cut it
	// off.
	memblock_remove_region(base, size);
	memblock_add(base, size);
	memblock_reserve(base, size);
}

void __init reserve_crashkernel(void)
{
	unsigned long long size, base;
	if (parse_crashkernel(cmdline_raw, memblock_memory_total(), &size, &base) || !size)
		return;
	arm64_crashkernel_reserve(size, base);
}

void __init reserve_elfcorehdr(void)
{
	struct chosen_range hdr = chosen_range_of("zorva,elfcorehdr");
	if (!hdr.size)
		return;
	if (memblock_range_overlaps_reserved(hdr.base, hdr.size)) {
		pr_warn("elfcorehdr is overlapped\n");
		return;
	}
	elfcorehdr_addr = hdr.base;
	elfcorehdr_size = hdr.size;
	memblock_reserve(hdr.base, hdr.size);
	pr_info("Reserving %lldKB of memory at 0x%llx for elfcorehdr\n", (long long)(hdr.size >> 10),
	        hdr.base);
}

// The DMA zone ends 4 GiB above the start of RAM rounded down to 4 GiB, or
// at the end of RAM when that comes first.
phys_addr_t __init dma_zone_limit(void)
{
	phys_addr_t offset = memblock_ram_start() & ~((1ULL << 32) - 1);
	return min(offset + (1ULL << 32), memblock_ram_end());
}

int mem_limit_report(struct notifier_entry *, unsigned long, void *)
{
	if (memory_limit != ~(phys_addr_t)0)
		pr_emerg("Memory Limit: %llu MB\n", memory_limit >> 20);
	else
		pr_emerg("Memory Limit: none\n");
	return 0;
}

struct notifier_entry mem_limit_notifier = {mem_limit_report, nullptr, 0};

int __init register_mem_limit_report(void)
{
	atomic_notifier_chain_register(&panic_notifier_list, &mem_limit_notifier);
	return 0;
}
device_initcall(register_mem_limit_report);

// ---- The layout report ----

unsigned long kib_up(const void *b, const void *t)
{
	return DIV_ROUND_UP((unsigned long)t - (unsigned long)b, 1024UL);
}

void __init report_layout(void)
{
	unsigned long ram_start = (unsigned long)memblock_ram_start();
	unsigned long map_start = (unsigned long)pfn_to_page(PHYS_PFN(ram_start));
	unsigned long map_end = (unsigned long)pfn_to_page(PHYS_PFN(__pa(high_memory)));
	unsigned long mem_start = (unsigned long)__phys_to_virt(ram_start);
	unsigned long mem_end = (unsigned long)high_memory;

	pr_notice("Virtual kernel memory layout:\n");
	pr_notice("    modules : 0x%16lx - 0x%16lx   (%6ld MB)\n", MODULES_VADDR, MODULES_END,
	          (long)(MODULES_VSIZE >> 20));
	pr_notice("    vmalloc : 0x%16lx - 0x%16lx   (%6ld GB)\n", VMALLOC_START, VMALLOC_END,
	          (long)((VMALLOC_END - VMALLOC_START) >> 30));
	pr_notice("      .text : 0x%p - 0x%p   (%6ld KB)\n", _text, __start_rodata,
	          kib_up(_text, __start_rodata));
	pr_notice("    .rodata : 0x%p - 0x%p   (%6ld KB)\n", __start_rodata, __init_begin,
	          kib_up(__start_rodata, __init_begin));
	pr_notice("      .init : 0x%p - 0x%p   (%6ld KB)\n", __init_begin, __init_end,
	          kib_up(__init_begin, __init_end));
	pr_notice("      .data : 0x%p - 0x%p   (%6ld KB)\n", __init_end, __bss_start,
	          kib_up(__init_end, __bss_start));
	pr_notice("       .bss : 0x%p - 0x%p   (%6ld KB)\n", __bss_start, _end, kib_up(__bss_start, _end));
	pr_notice("    fixed   : 0x%16lx - 0x%16lx   (%6ld KB)\n", (unsigned long)FIXADDR_START,
	          FIXADDR_TOP, (long)((FIXADDR_TOP - FIXADDR_START) >> 10));
	pr_notice("    PCI I/O : 0x%16lx - 0x%16lx   (%6ld MB)\n", PCI_IO_START, PCI_IO_END,
	          (long)(PCI_IO_SIZE >> 20));
	pr_notice("    vmemmap : 0x%16lx - 0x%16lx   (%6ld GB maximum)\n", VMEMMAP_START, VMEMMAP_END,
	          (long)(VMEMMAP_SIZE >> 30));
	pr_notice("              0x%16lx - 0x%16lx   (%6ld MB actual)\n", map_start, map_end,
	          (long)((map_end - map_start) >> 20));
	pr_notice("    memory  : 0x%16lx - 0x%16lx   (%6ld MB)\n", mem_start, mem_end,
	          (long)((mem_end - mem_start) >> 20));
}

unsigned long physical_pages(void)
{
	unsigned long pages = 0;
	for_each_online_node(nid)
		if (NODE_DATA(nid))
			pages += NODE_DATA(nid)->node_present_pages;
	return pages;
}

} // namespace

extern "C" {

bool pfn_valid(unsigned long pfn)
{
	phys_addr_t addr = PFN_PHYS(pfn);
	// A frame number too large for an address names no frame.
	if (PHYS_PFN(addr) != pfn)
		return false;
	return memblock_addr_is_mapped(addr);
}

phys_addr_t __init arm64_memstart_fit(phys_addr_t kernel_end)
{
	phys_addr_t start = ALIGN_DOWN(memblock_ram_start(), MEMSTART_ALIGN);
	// Nothing above the linear map's reach, but never the kernel itself.
	memblock_remove_region(max(start + kLinearRegionSize, kernel_end), ~(phys_addr_t)0);
	// Still more RAM than the linear map holds: keep the top of it.
	if (start + kLinearRegionSize < memblock_ram_end()) {
		start = ALIGN(memblock_ram_end() - kLinearRegionSize, MEMSTART_ALIGN);
		memblock_remove_region(0, start);
	}
	return start;
}

void arm64_crashkernel_reserve(u64 size, u64 base)
{
	size = ALIGN(size, PAGE_SIZE);
	if (!base) {
		base = memblock_locate_free(0, arm64_dma_phys_limit, size, SZ_2M);
		if (!base) {
			pr_warn("cannot allocate crashkernel (size:0x%llx)\n", size);
			return;
		}
	} else {
		if (!memblock_contains_range(base, size)) {
			pr_warn("cannot reserve crashkernel: region is not memory\n");
			return;
		}
		if (memblock_range_overlaps_reserved(base, size)) {
			pr_warn("cannot reserve crashkernel: region overlaps reserved memory\n");
			return;
		}
		if (!IS_ALIGNED(base, SZ_2M)) {
			pr_warn("cannot reserve crashkernel: base address is not 2MB aligned\n");
			return;
		}
	}
	memblock_reserve(base, size);
	pr_info("crashkernel reserved: 0x%016llx - 0x%016llx (%lld MB)\n", base, base + size,
	        (long long)(size >> 20));
	crashk_res.start = base;
	crashk_res.end = base + size - 1;
}

void __init arm64_boot_memory_setup(void)
{
	// A crash-dump kernel uses only the memory its loader left it.
	struct chosen_range usable = chosen_range_of("zorva,usable-memory-range");
	if (usable.size)
		memblock_cap_range(usable.base, usable.size);

	phys_addr_t kernel_start = __pa_symbol(_head), kernel_end = __pa_symbol(_end);
	memstart_addr = (s64)arm64_memstart_fit(kernel_end);

	if (memory_limit != ~(phys_addr_t)0) {
		memblock_limit_memory_keep_nomap(memory_limit);
		// The image is always covered.
		memblock_add(kernel_start, kernel_end - kernel_start);
	}

	reserve_initrd_range();

	memblock_reserve(kernel_start, kernel_end - kernel_start);
	if (initrd_start) {
		memblock_reserve(initrd_start, initrd_end - initrd_start);
		// From now on the bounds are linear-map addresses.
		initrd_start = __phys_to_virt(initrd_start);
		initrd_end = __phys_to_virt(initrd_end);
	}

	of_fdt_reserve_memory();

	arm64_dma_phys_limit = dma_zone_limit();
	reserve_crashkernel();
	reserve_elfcorehdr();
	dma_contiguous_reserve(arm64_dma_phys_limit);
}

void __init arm64_zones_setup(void)
{
	max_pfn = max_low_pfn = PHYS_PFN(memblock_ram_end());

	arm64_numa_setup();

	// The memory model: whole frames of every region, on its node.
	for (unsigned long i = 0; i < memblock.memory.cnt; i++) {
		const struct memblock_area *r = &memblock.memory.regions[i];
		unsigned long start = PFN_UP(r->base), end = PFN_DOWN(r->base + r->size);
		if (start < end)
			sections_mark_present(r->nid, start, end);
	}
	sparse_maps_setup();

	unsigned long max_zone_pfn[MAX_NR_ZONES] = {};
	max_zone_pfn[ZONE_DMA] = PHYS_PFN(arm64_dma_phys_limit);
	max_zone_pfn[ZONE_NORMAL] = max_pfn;
	zones_boot_setup(max_zone_pfn);

	high_memory = (char *)__va(PFN_PHYS(max_pfn) - 1) + 1;
	memblock_dump_all_regions();
}

void __init arm64_mem_init(void)
{
	if (swiotlb_force == SWIOTLB_FORCE || max_pfn > PHYS_PFN(arm64_dma_phys_limit))
		swiotlb_boot_setup(1);
	else
		swiotlb_force = SWIOTLB_NO_FORCE;

	bootmem_release_all();

	// The crash kernel's pages stay out of the page allocator's reach.
	if (crashk_res.end)
		for (unsigned long pfn = PFN_DOWN(crashk_res.start); pfn < PFN_UP(crashk_res.end + 1); pfn++)
			SetPageReserved(pfn_to_page(pfn));

	mem_boot_report(nullptr);
	report_layout();

	// So little memory that the overcommit heuristic would refuse most
	// requests.
	if (physical_pages() <= 128)
		sysctl_overcommit_memory = OVERCOMMIT_ALWAYS;
}

void arm64_free_init_text(void)
{
	free_reserved_area(lm_alias(__init_begin), lm_alias(__init_end), -1, "unused kernel");
	unmap_kernel_range((unsigned long)__init_begin, (unsigned long)(__init_end - __init_begin));
}

void arm64_free_initrd(unsigned long start, unsigned long end)
{
	if (!keep_initrd)
		free_reserved_area((void *)start, (void *)end, -1, "initrd");
}

}
