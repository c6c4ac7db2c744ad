// The kernel's translation tables: the mapping routine on a scratch table
// set (never installed, so any addresses do), the safe-change test, live
// permission changes, the device-tree window, I/O mappings, the address
// checks, /dev/mem and the mmap layout. The "fatal.fixmap_index" suite is
// checked by its own boot.
#include "ktest.h"
#include <zorva/signal.h>
#include <zorva/resource.h>
#include "log_capture.h"
#include "memblock_sandbox.h"
#include <zorva/mm_types.h>
#include <zorva/memory_model.h>
#include <zorva/sched.h>
#include <zorva/file.h>
#include <zorva/fcntl.h>
#include <zorva/init.h>
#include <zorva/gfp.h>
#include <asm/pgtable.h>
#include <asm/fixmap.h>
#include <asm/memory.h>
#include <asm/io.h>
#include <asm/sysreg.h>
#include "../../arch/arm64/mm/internal.h"
#include <asm/sections.h>
#include <asm/insn.h>
#include <asm/exception.h>
#include <asm/setup.h>


namespace {

// ---- A scratch table set ----

constexpr unsigned kPoolPages = 6;
constexpr u64 kEntries = PAGE_SIZE / sizeof(u64);
alignas(PAGE_SIZE) u64 pool[kPoolPages][kEntries];
unsigned pool_used;

phys_addr_t pool_alloc()
{
	if (pool_used == kPoolPages)
		return 0;
	memset(pool[pool_used], 0, PAGE_SIZE);
	return __kimg_to_phys(pool[pool_used++]);
}

// A fresh top-level table from the pool.
u64 *scratch_pgd()
{
	pool_used = 0;
	return (u64 *)__phys_to_kimg(pool_alloc());
}

u64 *table_of(u64 entry) { return (u64 *)__va(pte_phys(entry)); }

u64 *pmd_of(u64 *pgd, u64 va) { return &table_of(pgd[pgd_index(va)])[pmd_index(va)]; }
u64 *pte_of(u64 *pgd, u64 va) { return &table_of(*pmd_of(pgd, va))[pte_index(va)]; }

constexpr u64 kLinear = 0xffff800000000000ULL;

void blocks_and_contiguous_hints(struct ktest *t)
{
	static const struct {
		const char *what;
		u64 phys, virt, size;
		int flags;
		u64 blocks;      // 512 MiB entries expected at level 2 (0: pages)
		bool cont;       // contiguous hint on every entry
	} cases[] = {
		{"1 GiB at 512 MiB", 0x20000000, kLinear + 0x20000000, 1UL << 30, 0, 2, false},
		{"1 GiB at 16 GiB", 0x400000000, kLinear + 0x400000000, 1UL << 30, 0, 2, false},
		{"16 GiB at 16 GiB", 0x400000000, kLinear + 0x400000000, 16UL << 30, 0, 32, true},
		{"16 GiB, no contiguous", 0x400000000, kLinear + 0x400000000, 16UL << 30,
		 NO_CONT_MAPPINGS, 32, false},
		{"512 MiB, no blocks", 0x20000000, kLinear + 0x20000000, 512UL << 20,
		 NO_BLOCK_MAPPINGS, 0, true},
		{"512 MiB, pages only", 0x20000000, kLinear + 0x20000000, 512UL << 20,
		 NO_BLOCK_MAPPINGS | NO_CONT_MAPPINGS, 0, false},
	};
	for (auto &c : cases) {
		u64 *pgd = scratch_pgd();
		arm64_create_mapping(pgd, c.phys, c.virt, c.size, PAGE_KERNEL, pool_alloc, c.flags);
		bool ok = true;
		if (c.blocks) {
			for (u64 i = 0; i < c.blocks; i++) {
				u64 e = *pmd_of(pgd, c.virt + i * PMD_SIZE);
				u64 want = (c.phys + i * PMD_SIZE) | (PAGE_KERNEL & ~PTE_TYPE_MASK) | PTE_TYPE_BLOCK |
				           (c.cont ? PTE_CONT : 0);
				ok &= e == want;
			}
			ok &= *pmd_of(pgd, c.virt + c.blocks * PMD_SIZE) == 0;
			ok &= pool_used == 2;
		} else {
			for (u64 off = 0; off < c.size; off += PAGE_SIZE)
				ok &= *pte_of(pgd, c.virt + off) ==
				      ((c.phys + off) | PAGE_KERNEL | (c.cont ? PTE_CONT : 0));
			ok &= pool_used == 3;
		}
		if (!ok)
			ktest_fail(t, __FILE__, __LINE__, "%s: wrong entries", c.what);
	}
}

// 3 MiB at a 2 MiB boundary: one contiguous group of 32 pages, then 16
// plain pages; the offset within the page is kept, the length rounded up.
void groups_and_plain_pages(struct ktest *t)
{
	u64 *pgd = scratch_pgd();
	u64 phys = 0x40200000, virt = kLinear + 0x200000;
	arm64_create_mapping(pgd, phys, virt, 3UL << 20, PAGE_KERNEL, pool_alloc, 0);
	int cont = 0, plain = 0;
	for (u64 i = 0; i < 48; i++) {
		u64 e = *pte_of(pgd, virt + i * PAGE_SIZE);
		KT_EXPECT_EQ(t, pte_phys(e), phys + i * PAGE_SIZE);
		(e & PTE_CONT ? cont : plain)++;
		if ((e & PTE_CONT) != (i < 32 ? PTE_CONT : 0))
			ktest_fail(t, __FILE__, __LINE__, "page %llu: %llx", i, e);
	}
	KT_EXPECT_EQ(t, cont, 32);
	KT_EXPECT_EQ(t, plain, 16);
	KT_EXPECT_EQ(t, *pte_of(pgd, virt - PAGE_SIZE), 0);
	KT_EXPECT_EQ(t, *pte_of(pgd, virt + 48 * PAGE_SIZE), 0);

	// 0x100 bytes at offset 0xff80 of a page reach into the next one.
	pgd = scratch_pgd();
	arm64_create_mapping(pgd, 0x50000000 + 0xff80, kLinear + 0xff80, 0x100, PAGE_KERNEL_RO, pool_alloc,
	                     0);
	KT_EXPECT_EQ(t, *pte_of(pgd, kLinear), 0x50000000 | PAGE_KERNEL_RO);
	KT_EXPECT_EQ(t, *pte_of(pgd, kLinear + PAGE_SIZE), 0x50010000 | PAGE_KERNEL_RO);
	KT_EXPECT_EQ(t, *pte_of(pgd, kLinear + 2 * PAGE_SIZE), 0);

	// An empty range maps nothing, not even a block where one would fit.
	pgd = scratch_pgd();
	arm64_create_mapping(pgd, 0x20000000, kLinear + 0x20000000, 0, PAGE_KERNEL, pool_alloc, 0);
	KT_EXPECT_EQ(t, pgd[pgd_index(kLinear)], 0);
	KT_EXPECT_EQ(t, pool_used, 1);
}

// Permission changes of live entries reuse the tables: no allocator needed.
void changes_of_existing_mappings(struct ktest *t)
{
	u64 *pgd = scratch_pgd();
	u64 virt = kLinear + 0x20000000;
	arm64_create_mapping(pgd, 0x20000000, virt, 4 * PAGE_SIZE, PAGE_KERNEL, pool_alloc, 0);
	unsigned used = pool_used;
	arm64_create_mapping(pgd, 0x20000000 + PAGE_SIZE, virt + PAGE_SIZE, PAGE_SIZE, PAGE_KERNEL_RO,
	                     nullptr, NO_CONT_MAPPINGS);
	KT_EXPECT_EQ(t, pool_used, used);
	KT_EXPECT_EQ(t, *pte_of(pgd, virt + PAGE_SIZE), (0x20000000 + PAGE_SIZE) | PAGE_KERNEL_RO);
	KT_EXPECT_EQ(t, *pte_of(pgd, virt), 0x20000000 | PAGE_KERNEL);

	// Another address space's tables, pages only: 2 MiB of pages without
	// the contiguous hint, in the level-3 table that is there already.
	struct mm_struct mm = {};
	mm.pgd = pgd;
	arm64_create_pgd_mapping(&mm, 0x40000000, virt + (2UL << 20), 2UL << 20, PAGE_KERNEL_ROX, true);
	KT_EXPECT_EQ(t, pool_used, used);
	KT_EXPECT_EQ(t, *pte_of(pgd, virt + (2UL << 20)), 0x40000000 | PAGE_KERNEL_ROX);
	KT_EXPECT_EQ(t, *pte_of(pgd, virt + (4UL << 20) - PAGE_SIZE), 0x401f0000 | PAGE_KERNEL_ROX);
}

void safe_change_rules(struct ktest *t)
{
	const u64 k = 0x40000000 | PROT_KERNEL_DATA;
	static const struct {
		u64 old_entry, new_entry;
		bool safe;
	} cases[] = {
		{0, k, true},                                       // creating
		{k, 0, true},                                       // taking down
		{k, k, true},
		{k, (k | PTE_RDONLY) & ~PTE_WRITE, true},           // read-only
		{k, k & ~PTE_PXN, true},                            // executable
		{k, k | PTE_NG, true},                              // global to not-global
		{k | PTE_NG, k, false},                             // not-global to global
		{k, k | PTE_CONT, false},                           // contiguous, either side
		{k | PTE_CONT, k | PTE_CONT, false},
		{k, k ^ 0x10000, false},                            // another frame
		{k, (k & ~PTE_ATTRINDX_MASK) | PTE_ATTRINDX(MT_DEVICE_nGnRE), false},
		{k, k & ~PTE_UXN, false},                           // user execute-never is not one of them
	};
	for (unsigned i = 0; i < ARRAY_SIZE(cases); i++)
		if (arm64_pgattr_change_safe(cases[i].old_entry, cases[i].new_entry) != cases[i].safe)
			ktest_fail(t, __FILE__, __LINE__, "case %u", i);
}

void block_helpers(struct ktest *t)
{
	u64 e = 0;
	KT_EXPECT_EQ(t, arm64_pmd_set_block(&e, 0x60000000, PAGE_KERNEL), 1);
	KT_EXPECT_EQ(t, e, 0x60000000 | (PAGE_KERNEL & ~2ULL));
	KT_EXPECT_EQ(t, arm64_pmd_unmap_block(&e), 1);
	KT_EXPECT_EQ(t, e, 0);
	e = 0x40000000 | PTE_TYPE_TABLE;
	KT_EXPECT_EQ(t, arm64_pmd_unmap_block(&e), 0);
	KT_EXPECT_EQ(t, e, 0x40000000 | PTE_TYPE_TABLE);
	KT_EXPECT_EQ(t, arm64_pud_unmap_block(&e), 0);
	KT_EXPECT_EQ(t, arm64_ioremap_pud_capable(), 0);
	KT_EXPECT_EQ(t, arm64_ioremap_pmd_capable(), 1);
}

// ---- The live tables ----

bool writable(u64 va)
{
	__asm__ __volatile__("at s1e1w, %0" ::"r"(va));
	isb();
	return !(read_sysreg(par_el1) & 1);
}

bool readable(u64 va)
{
	__asm__ __volatile__("at s1e1r, %0" ::"r"(va));
	isb();
	return !(read_sysreg(par_el1) & 1);
}

// The kernel's own tables: image segments with their permissions, RAM in
// the linear map, and the permission changes made at the end of boot.
void kernel_tables_and_read_only_marks(struct ktest *t)
{
	KT_EXPECT(t, readable((u64)_text) && !writable((u64)_text));
	KT_EXPECT(t, writable((u64)&pool_used));
	KT_EXPECT(t, writable(kLinear + (memblock_ram_end() - PAGE_SIZE - PHYS_OFFSET)));
	KT_EXPECT(t, !readable(kLinear + (memblock_ram_end() - PHYS_OFFSET)));
	KT_EXPECT_EQ(t, read_sysreg(ttbr1_el1) & PTE_ADDR_MASK, __pa_symbol(swapper_pg_dir));

	u64 rodata = (u64)__start_rodata, alias = (u64)lm_alias(_text);
	// The text's linear alias is read-only from the end of the CPU
	// bring-up; the read-only data only from the end of boot.
	KT_EXPECT(t, writable(rodata));
	KT_EXPECT(t, readable(alias) && !writable(alias));
	arm64_mark_rodata_ro();
	KT_EXPECT(t, readable(rodata) && !writable(rodata));
	KT_EXPECT(t, writable((u64)lm_alias(__init_begin)));

	ktest_log::start();
	arm64_update_mapping_prot(0x40000000, 0x1000, PAGE_SIZE, PAGE_KERNEL_RO);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("BUG: not updating mapping for 0x0000000040000000 at "
	                                 "0x0000000000001000 - outside kernel range"));
}

void kernel_address_checks(struct ktest *t)
{
	static const struct {
		u64 addr;
		bool valid;
	} cases[] = {
		{(u64)_text, true},
		{(u64)&pool_used, true},
		{kLinear, true},
		{0x400000, false},                                      // a user address
		{0x0000800000000000ULL, false},                         // not all ones above bit 47
		{VMALLOC_START + (1UL << 40), false},                   // nothing there
		{fix_to_virt(FIX_PMD), false},                          // an empty fixmap slot
		{fix_to_virt(FIX_EARLYCON_MEM_BASE), false},            // a device, not RAM
	};
	for (unsigned i = 0; i < ARRAY_SIZE(cases); i++)
		if (arm64_kern_addr_valid(cases[i].addr) != cases[i].valid)
			ktest_fail(t, __FILE__, __LINE__, "case %u: %llx", i, cases[i].addr);
	// A block is judged by its first frame: the suite's machine has 1 GiB,
	// the top 512 MiB of it one block.
	u64 top = kLinear + (memblock_ram_end() - PHYS_OFFSET) - PAGE_SIZE;
	KT_EXPECT(t, pte_is_block(*pmd_of(swapper_pg_dir, top)));
	KT_EXPECT(t, arm64_kern_addr_valid(top));
}

// ---- The device-tree window ----

alignas(PAGE_SIZE) u8 blob_pages[2][PAGE_SIZE];

void put_be32(u8 *p, u32 v)
{
	p[0] = (u8)(v >> 24);
	p[1] = (u8)(v >> 16);
	p[2] = (u8)(v >> 8);
	p[3] = (u8)v;
}

// Each mapping of the window starts from an empty one: a slot is only
// replaced after it was cleared (and flushed).
void *remap_fdt(phys_addr_t phys, int *size)
{
	for (unsigned idx = FIX_FDT_END; idx <= FIX_FDT; idx++)
		arm64_fixmap_set_entry(idx, 0, 0);
	return arm64_fixmap_remap_fdt(phys, size);
}

void device_tree_window(struct ktest *t)
{
	MemblockSandbox sandbox;
	phys_addr_t base = __kimg_to_phys(blob_pages);
	u8 *blob = &blob_pages[0][PAGE_SIZE - 0x100];
	int size = 0;
	put_be32(blob, 0xd00dfeed);

	// Larger than 2 MiB, misaligned, absent or not a tree: none.
	put_be32(blob + 4, 0x200001);
	KT_EXPECT(t, !remap_fdt(base + PAGE_SIZE - 0x100, &size));
	put_be32(blob + 4, 0x200);
	KT_EXPECT(t, !remap_fdt(base + PAGE_SIZE - 0x100 + 4, &size));
	KT_EXPECT(t, !remap_fdt(0, &size));
	KT_EXPECT(t, !remap_fdt(base, &size));

	// A tree that crosses into the next page: both are mapped, read-only.
	blob_pages[1][0xff] = 0x5a;
	u8 *dt = (u8 *)remap_fdt(base + PAGE_SIZE - 0x100, &size);
	KT_EXPECT_EQ(t, (u64)dt, fix_to_virt(FIX_FDT) + PAGE_SIZE - 0x100);
	KT_EXPECT_EQ(t, size, 0x200);
	if (dt) {
		KT_EXPECT_EQ(t, dt[0x1ff], 0x5a);
		KT_EXPECT(t, !writable((u64)dt));
	}
	KT_EXPECT(t, memblock_is_reserved_addr(base + PAGE_SIZE - 0x100));
	KT_EXPECT(t, memblock_is_reserved_addr(base + PAGE_SIZE + 0xff));
	KT_EXPECT(t, !memblock_is_reserved_addr(base + PAGE_SIZE + 0x100));

	// The boot's tree back in its window.
	remap_fdt(boot_fdt_phys, &size);
}

// ---- I/O mappings and /dev/mem ----

void io_mappings(struct ktest *t)
{
	phys_addr_t ram = __pa_symbol(&pool_used);
	ktest_log::start();
	KT_EXPECT(t, !__ioremap(ram, 16, PROT_DEVICE_nGnRE));
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("WARNING"));
	KT_EXPECT_EQ(t, (u64)ioremap_cache(ram, 16), (u64)lm_alias(&pool_used));

	// Refused before anything is looked at: empty, wrapping, beyond 48 bits.
	ktest_log::start();
	KT_EXPECT(t, !__ioremap(0x9000000, 0, PROT_DEVICE_nGnRE));
	KT_EXPECT(t, !__ioremap(~0ULL - 0x100, 0x1000, PROT_DEVICE_nGnRE));
	KT_EXPECT(t, !__ioremap(1ULL << 48, 0x1000, PROT_DEVICE_nGnRE));
	KT_EXPECT(t, !__ioremap(0x9000010, ~(size_t)0 - 8, PROT_DEVICE_nGnRE));
	ktest_log::stop();
	KT_EXPECT(t, !ktest_log::contains("WARNING"));
}

void dev_mem_checks(struct ktest *t)
{
	MemblockSandbox sandbox;
	memblock_add(0x100000000, 0x10000000);
	memblock_flag_nomap(0x100000000, 0x10000000);

	KT_EXPECT(t, arm64_devmem_range_valid(0x40000000, PAGE_SIZE));
	KT_EXPECT(t, arm64_devmem_range_valid(0x7fff0000, PAGE_SIZE));
	KT_EXPECT(t, !arm64_devmem_range_valid(0x7fff0000, 2 * PAGE_SIZE));  // past the end of RAM
	KT_EXPECT(t, !arm64_devmem_range_valid(0x9000000, 0x1000));           // not RAM
	KT_EXPECT(t, !arm64_devmem_range_valid(0x100000000, 0x1000));         // no-map
	KT_EXPECT(t, !arm64_devmem_range_valid(0x40000000, ~(size_t)0));     // wraps

	const unsigned long last_pfn = ((1UL << 48) >> PAGE_SHIFT) - 1;
	KT_EXPECT(t, arm64_valid_phys_range(0x4000, PAGE_SIZE));
	KT_EXPECT(t, arm64_valid_phys_range(last_pfn, PAGE_SIZE - 1));
	KT_EXPECT(t, !arm64_valid_phys_range(last_pfn, PAGE_SIZE));
	KT_EXPECT(t, !arm64_valid_phys_range(1UL << 48, PAGE_SIZE));          // would wrap if shifted
	KT_EXPECT(t, !arm64_valid_phys_range(0x4000, ~(size_t)0));

	KT_EXPECT(t, !arm64_devmem_pfn_allowed(PHYS_PFN(__pa_symbol(_text))));  // RAM
	KT_EXPECT(t, arm64_devmem_pfn_allowed(PHYS_PFN(0x9000000)));

	struct file file = {};
	const u64 prot = PAGE_KERNEL, xn = PTE_PXN | PTE_UXN;
	const u64 base = prot & ~PTE_ATTRINDX_MASK;
	KT_EXPECT_EQ(t, phys_mem_access_prot(&file, PHYS_PFN(0x9000000), PAGE_SIZE, prot),
	             base | PTE_ATTRINDX(MT_DEVICE_nGnRnE) | xn);
	KT_EXPECT_EQ(t, phys_mem_access_prot(&file, 0x4000, PAGE_SIZE, prot & ~PTE_UXN), prot & ~PTE_UXN);
	file.f_flags = O_SYNC;
	KT_EXPECT_EQ(t, phys_mem_access_prot(&file, 0x4000, PAGE_SIZE, prot & ~PTE_UXN),
	             base | PTE_ATTRINDX(MT_NORMAL_NC) | xn);
}

// ---- The mmap layout ----

void mmap_layout(struct ktest *t)
{
	constexpr unsigned long top = 1UL << 48, pad = 0x3fff0000;
	const unsigned long guard = stack_guard_gap;
	static const struct {
		unsigned long rnd, stack, base;
	} cases[] = {
		{0, 8UL << 20, top - ((8UL << 20) + pad + guard)},
		{0x120000, 8UL << 20, top - ((8UL << 20) + pad + guard) - 0x120000},
		{0x12345, 8UL << 20, ALIGN(top - ((8UL << 20) + pad + guard) - 0x12345, PAGE_SIZE)},
		// At most five sixths of the space, rounded up to a page.
		{0, 0xd55555555552 - 0x3fff0000, 0x2aaaaaab0000},
		{0, 1UL << 48, 0x2aaaaaab0000},
		// A limit close to infinity does not wrap round with the pad.
		{0, ~0UL - 1, 0x2aaaaaab0000},
	};
	for (unsigned i = 0; i < ARRAY_SIZE(cases); i++)
		if (arm64_mmap_base_topdown(cases[i].rnd, cases[i].stack) != cases[i].base)
			ktest_fail(t, __FILE__, __LINE__, "case %u: %lx", i,
			           arm64_mmap_base_topdown(cases[i].rnd, cases[i].stack));

	// Without randomisation and without a stack limit: the legacy layout at
	// a quarter of the space.
	struct mm_struct mm = {};
	unsigned int flags = current->flags;
	struct rlimit stack = current->signal->rlimits[RLIMIT_STACK_SIZE];
	current->flags &= ~PF_RANDOMIZE;
	current->signal->rlimits[RLIMIT_STACK_SIZE].rlim_cur = RLIM_INFINITY;
	arm64_mmap_layout(&mm);
	current->flags = flags;
	current->signal->rlimits[RLIMIT_STACK_SIZE] = stack;
	KT_EXPECT_EQ(t, mm.map_base, 0x400000000000);
	KT_EXPECT(t, mm.find_free_area == mmap_get_area_bottom_up);

	unsigned long rnd = arm64_mmap_rnd();
	KT_EXPECT_EQ(t, rnd & ~PAGE_MASK, 0);
	KT_EXPECT(t, rnd < (1UL << (mmap_rnd_bits + PAGE_SHIFT)));
}

// The trampoline's own table maps its text page, global and read-only
// executable, at the slot-68 address; the kernel tables map it there too.
void entry_trampoline(struct ktest *t)
{
	// Its tables come from the page allocator.
	struct page *probe = alloc_page(GFP_KERNEL);
	KT_EXPECT(t, probe != nullptr);
	if (!probe)
		return;
	__free_page(probe);

	u64 va = fix_to_virt(FIX_ENTRY_TRAMP_TEXT);
	KT_EXPECT_EQ(t, arm64_map_entry_trampoline(), 0);
	u64 pgd = trampoline_tables[pgd_index(va)];
	KT_EXPECT(t, pte_is_table(pgd));
	for (unsigned i = 0; i < PTRS_PER_PGD; i++)
		if (i != pgd_index(va) && trampoline_tables[i])
			ktest_fail(t, __FILE__, __LINE__, "entry %u: %llx", i, trampoline_tables[i]);
	if (pte_is_table(pgd))
		KT_EXPECT_EQ(t, *pte_of(trampoline_tables, va),
		             __pa_symbol(__entry_tramp_text_start) | PROT_KERNEL_ROX);
	KT_EXPECT(t, readable(va) && !writable(va));
	KT_EXPECT_EQ(t, *(const u32 *)va, *(const u32 *)__entry_tramp_text_start);
}

// The trampoline's exits sit at their fixed offsets of its page (each opens
// by pointing VBAR_EL1 back at the page start and ends in ERET; only the
// native one restores x30 from FAR_EL1), and the return to EL0 branches to
// the native one through the trampoline's fixed address.
void entry_trampoline_exits(struct ktest *t)
{
	const u32 kEret = 0xd69f03e0, kMrsX30Far = 0xd538601e;
	const u32 *page = (const u32 *)__entry_tramp_text_start;
	const struct {
		unsigned offset;
		bool native;
	} exits[] = {{TRAMP_EXIT_NATIVE_OFFSET, true}, {TRAMP_EXIT_COMPAT_OFFSET, false}};
	for (const auto &e : exits) {
		const u32 *exit = page + e.offset / 4;
		u64 imm = aarch64_insn_decode_immediate(AARCH64_INSN_IMM_ADR, exit[0]);
		s64 target = (s64)(imm << 43) >> 43;
		if (!arm64_insn_is_adr(exit[0]) ||
		    aarch64_insn_decode_register(AARCH64_INSN_REGTYPE_RD, exit[0]) != 30 ||
		    target != -(s64)e.offset)
			ktest_fail(t, __FILE__, __LINE__, "offset %#x: %08x is not adr x30, <page start>",
			           e.offset, exit[0]);
		unsigned eret_at = e.native ? 7 : 6;
		if (exit[eret_at] != kEret || (exit[6] == kMrsX30Far) != e.native)
			ktest_fail(t, __FILE__, __LINE__, "offset %#x: %08x %08x", e.offset, exit[6], exit[7]);
	}
	KT_EXPECT_EQ(t, fix_to_virt(FIX_ENTRY_TRAMP_TEXT), TRAMP_VALIAS);

	// eret; msr far_el1, x30; ldr x30, =<exit>; br x30
	const u32 *ret = (const u32 *)arm64_el0_exit_eret;
	KT_EXPECT(t, arm64_insn_is_ldr_lit(ret[2]));
	s64 lit = (s64)(aarch64_insn_decode_immediate(AARCH64_INSN_IMM_19, ret[2]) << 45) >> 43;
	KT_EXPECT_EQ(t, *(const u64 *)((const char *)&ret[2] + lit), TRAMP_VALIAS + TRAMP_EXIT_NATIVE_OFFSET);
}

void fixmap_index_beyond_the_last(struct ktest *t)
{
	arm64_fixmap_set_entry(__end_of_fixed_addresses, 0, 0);
	ktest_fail(t, __FILE__, __LINE__, "kernel survived");
}

} // namespace

KTEST_SUITE(mmu, "mmu",
	KTEST_CASE(blocks_and_contiguous_hints),
	KTEST_CASE(groups_and_plain_pages),
	KTEST_CASE(changes_of_existing_mappings),
	KTEST_CASE(safe_change_rules),
	KTEST_CASE(block_helpers),
	KTEST_CASE(kernel_address_checks),
	KTEST_CASE(device_tree_window),
	KTEST_CASE(io_mappings),
	KTEST_CASE(dev_mem_checks),
	KTEST_CASE(mmap_layout),
	KTEST_CASE(entry_trampoline),
	KTEST_CASE(entry_trampoline_exits),
	KTEST_CASE(kernel_tables_and_read_only_marks));

KTEST_SUITE_ENDING(fatal_fixmap, "fatal.fixmap_index", KTEST_ENDS_IN_PANIC, KTEST_CASE(fixmap_index_beyond_the_last));
