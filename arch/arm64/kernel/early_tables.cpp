// Builds the initial identity and kernel translation tables. Runs with the MMU
// off at the physical load address: this file is compiled for strict
// alignment and may use PC-relative addresses only (the build checks that).
#include <zorva/types.h>
#include <asm/memory.h>
#include <asm/sysreg.h>
#include <asm/cacheflush.h>
#include <asm/pgtable.h>
#include <asm/sections.h>
#include <zorva/init.h>

extern "C" void arm64_create_initial_tables(void);

namespace {

constexpr u64 kTableEntries = PAGE_SIZE / sizeof(u64);   // 8192
constexpr unsigned kL1Shift = 42;                         // bits 47-42
constexpr unsigned kL2Shift = 29;                         // bits 41-29
constexpr u64 kL1Index = 63;
constexpr u64 kIndexMask = kTableEntries - 1;

// Maps [va, va_last] to pa onwards in the three consecutive tables starting
// at `l1`. The range stays under one level-2 entry (checked at link time).
__attribute__((always_inline)) inline void map_range(u64 *l1, u64 va, u64 va_last, u64 pa)
{
	u64 *l2 = l1 + kTableEntries;
	u64 *l3 = l2 + kTableEntries;
	l1[(va >> kL1Shift) & kL1Index] = (u64)l2 | PTE_TABLE;
	l2[(va >> kL2Shift) & kIndexMask] = (u64)l3 | PTE_TABLE;
	for (u64 page = va & PAGE_MASK; page <= va_last; page += PAGE_SIZE, pa += PAGE_SIZE)
		l3[(page >> PAGE_SHIFT) & kIndexMask] = (pa & PAGE_MASK) | PTE_KERNEL_INITIAL;
}

} // namespace

extern "C" __attribute__((section(".init.text"))) void arm64_create_initial_tables(void)
{
	u64 *start = identity_tables;
	u64 *end = trampoline_tables;

	arm64_inval_dcache_area(start, end);
	for (u64 *p = start; p < end; p += 8) {
		// 64 bytes at a time; volatile keeps the compiler from turning this
		// into a call while the MMU is off.
		volatile u64 *v = p;
		v[0] = 0; v[1] = 0; v[2] = 0; v[3] = 0;
		v[4] = 0; v[5] = 0; v[6] = 0; v[7] = 0;
	}

	u64 id_start = (u64)__idmap_text_start;
	map_range(identity_tables, id_start, (u64)__idmap_text_end - 1, id_start);

	u64 phys_head = (u64)_head;
	u64 virt_head = image_link_base + TEXT_OFFSET;
	u64 size = (u64)_end - phys_head;
	map_range(swapper_pg_dir, virt_head, virt_head + size - 1, phys_head);

	dmb(sy);
	arm64_inval_dcache_area(start, end);
}
