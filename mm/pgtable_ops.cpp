// Page tables of process address spaces: the last-level table allocation,
// lookups, entry stores, the TLB gather (pages and table pages freed in
// batches after one flush of the range), the teardown of ranges and of
// whole tables, the copy of an area's entries at fork (copy-on-write for
// private writable pages), protection changes and moves of entries.
// Entries change under the address space's page_table_lock.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/gfp.h>
#include <zorva/mm.h>
#include <zorva/mmzone.h>
#include <zorva/memory_model.h>
#include <zorva/page_ref.h>
#include <zorva/spinlock.h>
#include <zorva/vmstat.h>
#include <zorva/printk.h>
#include <zorva/sched.h>
#include <zorva/rmap.h>
#include <zorva/swap.h>
#include <zorva/mm_area.h>
#include <zorva/mm_pgtable.h>
#include <asm/pgtable.h>
#include <asm/sysreg.h>
#include <asm/cacheflush.h>
#include <asm/tlbflush.h>

namespace {

inline u64 *table_of(u64 entry) { return (u64 *)__va(pte_phys(entry)); }
inline struct page *table_page(u64 entry) { return pfn_to_page(PHYS_PFN(pte_phys(entry))); }

inline unsigned long boundary(unsigned long addr, unsigned long end, unsigned long size)
{
	unsigned long next = (addr + size) & ~(size - 1);
	return next - 1 < end - 1 ? next : end;
}

// Whether the entry's page needs the instruction cache synchronised when
// it becomes executable at EL0.
void sync_exec_entry(u64 pte)
{
	if (!(pte & PTE_VALID) || (pte & PTE_UXN) || !(pte & PTE_USER) || pte_special(pte))
		return;
	struct page *page = pfn_to_page(PHYS_PFN(pte_phys(pte)));
	if (PageFlag(page, PG_arch_1))
		return;
	arm64_sync_icache_aliases(page_address(page), PAGE_SIZE);
	SetPageFlag(page, PG_arch_1);
}

} // namespace

extern "C" {

unsigned long zero_pfn;

int pte_table_alloc(struct mm_struct *mm, u64 *pmdp, unsigned long addr)
{
	struct page *page = alloc_page(GFP_KERNEL | __GFP_ZERO);
	if (!page)
		return -ENOMEM;
	inc_zone_page_state(page, NR_PAGETABLE);
	dsb(ishst);
	spin_lock(&mm->page_table_lock);
	if (!READ_ONCE(*pmdp)) {
		atomic_long_inc(&mm->nr_ptes);
		WRITE_ONCE(*pmdp, page_to_phys(page) | PTE_TYPE_TABLE);
		page = nullptr;
	}
	spin_unlock(&mm->page_table_lock);
	if (page) {
		dec_zone_page_state(page, NR_PAGETABLE);
		__free_page(page);
	}
	return 0;
}

u64 *pmd_alloc_for(struct mm_struct *mm, unsigned long addr)
{
	u64 *pgdp = &mm->pgd[pgd_index(addr)];
	if (!READ_ONCE(*pgdp)) {
		if (pmd_table_alloc(mm, pgdp, addr))
			return nullptr;
	}
	return table_of(READ_ONCE(*pgdp)) + pmd_index(addr);
}

u64 *pte_lookup(struct mm_struct *mm, unsigned long addr)
{
	u64 pgd = READ_ONCE(mm->pgd[pgd_index(addr)]);
	if (!pte_is_table(pgd))
		return nullptr;
	u64 pmd = READ_ONCE(table_of(pgd)[pmd_index(addr)]);
	if (!pte_is_table(pmd))
		return nullptr;
	return table_of(pmd) + pte_index(addr);
}

struct page *pte_to_normal_page(struct vm_area_struct *area, unsigned long addr, u64 pte)
{
	if (!pte_present(pte) || pte_special(pte))
		return nullptr;
	if (area && (area->vm_flags & VM_PFNMAP))
		return nullptr;
	unsigned long pfn = PHYS_PFN(pte_phys(pte));
	if (pfn == zero_pfn || !pfn_valid(pfn))
		return nullptr;
	return pfn_to_page(pfn);
}

void set_pte_at(struct mm_struct *mm, unsigned long addr, u64 *ptep, u64 pte)
{
	// Writable and dirty: writable in hardware now.
	if (pte_write(pte) && pte_dirty(pte))
		pte &= ~PTE_RDONLY;
	sync_exec_entry(pte);
	WRITE_ONCE(*ptep, pte);
	dsb(ishst);
}

u64 pte_get_clear_flush(struct vm_area_struct *area, unsigned long addr, u64 *ptep)
{
	u64 old = __atomic_exchange_n(ptep, 0, __ATOMIC_RELAXED);
	if (pte_present(old))
		flush_tlb_page_mm(area->vm_owner, addr);
	return old;
}

int arm64_ptep_set_access_flags(struct vm_area_struct *area, unsigned long addr, u64 *ptep,
                                u64 entry, int dirty)
{
	const u64 kept = PTE_RDONLY | PTE_AF | PTE_WRITE | PTE_DIRTY;
	u64 old = READ_ONCE(*ptep);
	if (((old ^ entry) & ~PTE_RDONLY) == 0)
		return 0;
	// Most permissive read-only state and the union of the other bits.
	u64 add = (entry & kept) ^ PTE_RDONLY;
	u64 cur = old, next;
	do {
		next = ((cur ^ PTE_RDONLY) | add) ^ PTE_RDONLY;
	} while (!__atomic_compare_exchange_n(ptep, &cur, next, false, __ATOMIC_RELAXED,
	                                      __ATOMIC_RELAXED));
	flush_tlb_page_mm(area->vm_owner, addr);
	return 1;
}

// ---- TLB gather ----

void tlb_gather_mmu(struct mmu_gather *tlb, struct mm_struct *mm, unsigned long start,
                    unsigned long end)
{
	tlb->mm = mm;
	tlb->fullmm = !(start | (end + 1));
	tlb->start = ~0UL;
	tlb->end = 0;
	tlb->need_flush = false;
	tlb->nr_pages = tlb->nr_tables = 0;
	tlb->flushes = tlb->tables_freed = 0;
	atomic_inc(&mm->tlb_flush_pending);
}

namespace {

void tlb_track(struct mmu_gather *tlb, unsigned long addr, unsigned long end)
{
	tlb->start = min(tlb->start, addr);
	tlb->end = max(tlb->end, end);
	tlb->need_flush = true;
}

} // namespace

void tlb_flush_mmu(struct mmu_gather *tlb)
{
	if (tlb->need_flush) {
		if (tlb->fullmm || tlb->nr_tables)
			flush_tlb_mm(tlb->mm);
		else
			flush_tlb_range_mm(tlb->mm, tlb->start, tlb->end);
		tlb->flushes++;
		tlb->need_flush = false;
		tlb->start = ~0UL;
		tlb->end = 0;
	}
	// Only now, with no CPU able to reach them, the pages and tables go.
	for (unsigned int i = 0; i < tlb->nr_pages; i++)
		put_page(tlb->pages[i]);
	tlb->nr_pages = 0;
	for (unsigned int i = 0; i < tlb->nr_tables; i++) {
		dec_zone_page_state(tlb->tables[i], NR_PAGETABLE);
		__free_page(tlb->tables[i]);
		tlb->tables_freed++;
	}
	tlb->nr_tables = 0;
}

void tlb_remove_page(struct mmu_gather *tlb, struct page *page)
{
	tlb->pages[tlb->nr_pages++] = page;
	if (tlb->nr_pages == TLB_GATHER_BATCH)
		tlb_flush_mmu(tlb);
}

void tlb_remove_table(struct mmu_gather *tlb, struct page *table)
{
	tlb->need_flush = true;
	tlb->tables[tlb->nr_tables++] = table;
	if (tlb->nr_tables == TLB_GATHER_BATCH)
		tlb_flush_mmu(tlb);
}

void tlb_finish_mmu(struct mmu_gather *tlb, unsigned long start, unsigned long end)
{
	tlb_flush_mmu(tlb);
	atomic_dec(&tlb->mm->tlb_flush_pending);
}

// ---- Teardown ----

namespace {

void zap_pte_range(struct mmu_gather *tlb, struct vm_area_struct *area, u64 *pmdp,
                   unsigned long addr, unsigned long end)
{
	struct mm_struct *mm = area->vm_owner;
	spin_lock(&mm->page_table_lock);
	u64 *ptep = table_of(READ_ONCE(*pmdp)) + pte_index(addr);
	for (; addr != end; addr += PAGE_SIZE, ptep++) {
		u64 pte = READ_ONCE(*ptep);
		if (pte_none(pte))
			continue;
		WRITE_ONCE(*ptep, 0);
		if (!pte_present(pte))
			continue;
		tlb_track(tlb, addr, addr + PAGE_SIZE);
		struct page *page = pte_to_normal_page(area, addr, pte);
		if (!page)
			continue;
		atomic_long_dec(&mm->rss_stat[PageAnon(page) ? rss_anon_pages : rss_file_pages]);
		rmap_remove(page);
		if (tlb->nr_pages + 1 == TLB_GATHER_BATCH) {
			tlb->pages[tlb->nr_pages++] = page;
			spin_unlock(&mm->page_table_lock);
			tlb_flush_mmu(tlb);
			spin_lock(&mm->page_table_lock);
		} else {
			tlb->pages[tlb->nr_pages++] = page;
		}
	}
	spin_unlock(&mm->page_table_lock);
}

} // namespace

void unmap_page_range(struct mmu_gather *tlb, struct vm_area_struct *area, unsigned long addr,
                      unsigned long end)
{
	struct mm_struct *mm = area->vm_owner;
	while (addr < end) {
		u64 pgd = READ_ONCE(mm->pgd[pgd_index(addr)]);
		unsigned long pgd_end = boundary(addr, end, PGDIR_SIZE);
		if (!pte_is_table(pgd)) {
			addr = pgd_end;
			continue;
		}
		do {
			u64 *pmdp = table_of(pgd) + pmd_index(addr);
			unsigned long pmd_end = boundary(addr, pgd_end, PMD_SIZE);
			if (pte_is_table(READ_ONCE(*pmdp)))
				zap_pte_range(tlb, area, pmdp, addr, pmd_end);
			addr = pmd_end;
		} while (addr != pgd_end);
	}
}

void unmap_areas(struct mmu_gather *tlb, struct vm_area_struct *area, unsigned long start,
                 unsigned long end)
{
	for (; area && area->vm_start < end; area = area->vm_next_area) {
		unsigned long s = max(start, area->vm_start);
		unsigned long e = min(end, area->vm_end);
		if (s < e)
			unmap_page_range(tlb, area, s, e);
	}
}

void zap_page_range(struct vm_area_struct *area, unsigned long start, unsigned long size)
{
	struct mmu_gather tlb;
	tlb_gather_mmu(&tlb, area->vm_owner, start, start + size);
	lru_add_drain();
	unmap_areas(&tlb, area, start, start + size);
	tlb_finish_mmu(&tlb, start, start + size);
}

void free_pgd_range(struct mmu_gather *tlb, unsigned long addr, unsigned long end,
                    unsigned long floor, unsigned long ceiling)
{
	struct mm_struct *mm = tlb->mm;
	// A table that also covers memory below floor or at and above ceiling
	// (a neighbouring area's) stays.
	unsigned long start = addr & PMD_MASK;
	if (start < floor)
		start += PMD_SIZE;
	unsigned long limit = ceiling ? ceiling & PMD_MASK : USER_ADDR_LIMIT;
	unsigned long stop = min(ALIGN(end, PMD_SIZE), limit);

	unsigned long top_start = addr & PGDIR_MASK;
	if (top_start < floor)
		top_start += PGDIR_SIZE;
	unsigned long top_limit = ceiling ? ceiling & PGDIR_MASK : USER_ADDR_LIMIT;
	unsigned long top_stop = min(ALIGN(end, PGDIR_SIZE), top_limit);

	for (unsigned long a = start & PGDIR_MASK; a < stop || a < top_stop; a += PGDIR_SIZE) {
		u64 *pgdp = &mm->pgd[pgd_index(a)];
		u64 pgd = READ_ONCE(*pgdp);
		if (!pte_is_table(pgd))
			continue;
		u64 *pmds = table_of(pgd);
		unsigned long from = max(a, start), to = min(a + PGDIR_SIZE, stop);
		for (unsigned long b = from; b < to; b += PMD_SIZE) {
			u64 *pmdp = pmds + pmd_index(b);
			u64 pmd = READ_ONCE(*pmdp);
			if (!pte_is_table(pmd))
				continue;
			spin_lock(&mm->page_table_lock);
			WRITE_ONCE(*pmdp, 0);
			spin_unlock(&mm->page_table_lock);
			atomic_long_dec(&mm->nr_ptes);
			tlb_remove_table(tlb, table_page(pmd));
		}
		if (a >= top_start && a + PGDIR_SIZE <= top_stop) {
			spin_lock(&mm->page_table_lock);
			WRITE_ONCE(*pgdp, 0);
			spin_unlock(&mm->page_table_lock);
			atomic_long_dec(&mm->nr_pmds);
			tlb_remove_table(tlb, table_page(pgd));
		}
	}
}

void free_pgtables(struct mmu_gather *tlb, struct vm_area_struct *area, unsigned long floor,
                   unsigned long ceiling)
{
	if (!area)
		return;
	// The run of areas below ceiling goes as one range: the holes between
	// them hold no entries.
	struct vm_area_struct *last = area;
	while (last->vm_next_area && (!ceiling || last->vm_next_area->vm_start < ceiling))
		last = last->vm_next_area;
	free_pgd_range(tlb, area->vm_start, last->vm_end, floor, ceiling);
}

// ---- Copy at fork ----

namespace {

int copy_pte_range(struct mm_struct *dst, struct mm_struct *src, struct vm_area_struct *area,
                   u64 *dst_pmdp, u64 *src_pmdp, unsigned long addr, unsigned long end)
{
	if (!READ_ONCE(*dst_pmdp) && pte_table_alloc(dst, dst_pmdp, addr))
		return -ENOMEM;
	u64 *dst_pte = table_of(READ_ONCE(*dst_pmdp)) + pte_index(addr);
	u64 *src_pte = table_of(READ_ONCE(*src_pmdp)) + pte_index(addr);
	bool cow = (area->vm_flags & (VM_SHARED | VM_MAYWRITE)) == VM_MAYWRITE;
	long rss[NR_RSS_KINDS] = {};
	bool wrprotected = false;

	spin_lock(&src->page_table_lock);
	for (; addr != end; addr += PAGE_SIZE, dst_pte++, src_pte++) {
		u64 pte = READ_ONCE(*src_pte);
		if (pte_none(pte) || !pte_present(pte))
			continue;
		// Private writable memory: both sides read-only, the first write
		// copies.
		if (cow && pte_write(pte)) {
			pte = pte_wrprotect(pte);
			WRITE_ONCE(*src_pte, pte);
			wrprotected = true;
		}
		// Shared memory: the child starts clean.
		if (area->vm_flags & VM_SHARED)
			pte = pte_mkclean(pte);
		pte = pte_mkold(pte);
		struct page *page = pte_to_normal_page(area, addr, pte);
		if (page) {
			get_page(page);
			rmap_dup(page);
			rss[PageAnon(page) ? rss_anon_pages : rss_file_pages]++;
		}
		WRITE_ONCE(*dst_pte, pte);
	}
	spin_unlock(&src->page_table_lock);
	for (int i = 0; i < NR_RSS_KINDS; i++)
		if (rss[i])
			atomic_long_add(rss[i], &dst->rss_stat[i]);
	return wrprotected ? 1 : 0;
}

} // namespace

int copy_page_range(struct mm_struct *dst, struct mm_struct *src, struct vm_area_struct *area)
{
	unsigned long addr = area->vm_start, end = area->vm_end;
	// Nothing to copy where no page was ever mapped: faults fill them in.
	if (!(area->vm_flags & (VM_PFNMAP | VM_MIXEDMAP)) && !area->vm_anon && !area->vm_area_ops)
		return 0;
	bool flush = false;
	while (addr < end) {
		u64 pgd = READ_ONCE(src->pgd[pgd_index(addr)]);
		unsigned long pgd_end = boundary(addr, end, PGDIR_SIZE);
		if (!pte_is_table(pgd)) {
			addr = pgd_end;
			continue;
		}
		u64 *dst_pmds = pmd_alloc_for(dst, addr);
		if (!dst_pmds)
			return -ENOMEM;
		do {
			u64 *src_pmdp = table_of(pgd) + pmd_index(addr);
			unsigned long pmd_end = boundary(addr, pgd_end, PMD_SIZE);
			if (pte_is_table(READ_ONCE(*src_pmdp))) {
				u64 *dst_pmdp = table_of(READ_ONCE(dst->pgd[pgd_index(addr)])) + pmd_index(addr);
				int ret = copy_pte_range(dst, src, area, dst_pmdp, src_pmdp, addr, pmd_end);
				if (ret < 0) {
					if (flush)
						flush_tlb_range_mm(src, area->vm_start, area->vm_end);
					return ret;
				}
				flush |= ret > 0;
			}
			addr = pmd_end;
		} while (addr != pgd_end);
	}
	// The parent's entries that became read-only.
	if (flush)
		flush_tlb_range_mm(src, area->vm_start, area->vm_end);
	return 0;
}

// ---- Protection changes and moves ----

unsigned long change_protection(struct vm_area_struct *area, unsigned long start,
                                unsigned long end, u64 newprot)
{
	struct mm_struct *mm = area->vm_owner;
	unsigned long changed = 0;
	spin_lock(&mm->page_table_lock);
	for (unsigned long addr = start; addr < end;) {
		u64 *ptep = pte_lookup(mm, addr);
		if (!ptep) {
			addr = boundary(addr, end, PMD_SIZE);
			continue;
		}
		unsigned long pmd_end = boundary(addr, end, PMD_SIZE);
		for (; addr != pmd_end; addr += PAGE_SIZE, ptep++) {
			u64 pte = READ_ONCE(*ptep);
			if (!pte_present(pte))
				continue;
			u64 entry = pte_modify(pte, newprot);
			// A private page mapped once may stay writable when dirty; any
			// other keeps the copy-on-write read-only state.
			if (pte_write(entry) && !(area->vm_flags & VM_SHARED)) {
				struct page *page = pte_to_normal_page(area, addr, pte);
				if (!page || !pte_write(pte))
					entry = pte_wrprotect(entry);
			}
			if (entry == pte)
				continue;
			// Memory that becomes executable may hold freshly written code.
			sync_exec_entry(entry);
			WRITE_ONCE(*ptep, entry);
			changed++;
		}
	}
	spin_unlock(&mm->page_table_lock);
	if (changed)
		flush_tlb_range_mm(mm, start, end);
	return changed;
}

unsigned long move_page_tables(struct vm_area_struct *old_area, unsigned long old_addr,
                               struct vm_area_struct *new_area, unsigned long new_addr,
                               unsigned long len)
{
	struct mm_struct *mm = old_area->vm_owner;
	unsigned long moved = 0;
	for (; moved < len; moved += PAGE_SIZE) {
		u64 *old_pte = pte_lookup(mm, old_addr + moved);
		if (!old_pte || pte_none(READ_ONCE(*old_pte)))
			continue;
		u64 *pmdp = pmd_alloc_for(mm, new_addr + moved);
		if (!pmdp || (!READ_ONCE(*pmdp) && pte_table_alloc(mm, pmdp, new_addr + moved)))
			break;
		spin_lock(&mm->page_table_lock);
		u64 *new_pte = table_of(READ_ONCE(*pmdp)) + pte_index(new_addr + moved);
		u64 pte = __atomic_exchange_n(old_pte, 0, __ATOMIC_RELAXED);
		flush_tlb_page_mm(mm, old_addr + moved);
		struct page *page = pte_to_normal_page(old_area, old_addr + moved, pte);
		// The page's index follows its new place.
		if (page && PageAnon(page))
			page->index = ((new_addr + moved - new_area->vm_start) >> PAGE_SHIFT) +
			              new_area->vm_page_offset;
		WRITE_ONCE(*new_pte, pte);
		spin_unlock(&mm->page_table_lock);
	}
	return moved;
}

unsigned long mm_count_table_pages(struct mm_struct *mm)
{
	unsigned long n = 0;
	for (unsigned long i = 0; i < PTRS_PER_PGD; i++) {
		u64 pgd = mm->pgd[i];
		if (!pte_is_table(pgd))
			continue;
		n++;
		u64 *pmds = table_of(pgd);
		for (unsigned long j = 0; j < PTRS_PER_PMD; j++)
			if (pte_is_table(pmds[j]))
				n++;
	}
	return n;
}

}
