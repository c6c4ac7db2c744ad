// The memory manager's side of a page fault: the walk to the last-level
// entry (allocating table levels), the dispatch by entry kind, the
// anonymous first touch (the zero page for reads, a zeroed private page for
// writes), the write to a read-only entry (reuse in place when the page is
// mapped once, else copy-on-write), the access-flag update, and the
// resident-set counters.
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
#include <zorva/sched.h>
#include <zorva/uaccess.h>
#include <zorva/rmap.h>
#include <zorva/swap.h>
#include <zorva/topology.h>
#include <zorva/mempolicy.h>
#include <zorva/mm_area.h>
#include <zorva/mm_pgtable.h>
#include <zorva/mm_memory.h>
#include <asm/cacheflush.h>
#include <asm/tlbflush.h>

namespace {

struct page *alloc_user_page(struct vm_area_struct *area, unsigned long addr, bool zero)
{
	struct page *page = alloc_pages_for_area(GFP_HIGHUSER_MOVABLE, 0, area, addr, numa_node_id());
	if (page && zero)
		__cpu_clear_user_page(page_address(page), addr);
	return page;
}

inline u64 mk_pte(struct page *page, u64 prot)
{
	return page_to_phys(page) | prot;
}

inline bool mm_unstable(struct mm_struct *mm)
{
	return mm->flags & (1UL << MMF_UNSTABLE);
}

// The entry a written page gets: dirty, and writable in a writable area.
inline u64 written_entry(struct vm_area_struct *area, u64 pte)
{
	pte = pte_mkdirty(pte_mkyoung(pte));
	if (area->vm_flags & VM_WRITE)
		pte = pte_mkwrite(pte);
	return pte;
}

int wp_reuse_entry(struct fault_context *fc, struct page *page) __no_lock_analysis
{
	struct vm_area_struct *area = fc->area;
	if (page)
		page->flags |= (0xfffffUL << 36); // last CPU/PID: none
	u64 entry = written_entry(area, fc->orig_pte);
	if (arm64_ptep_set_access_flags(area, fc->address, fc->pte, entry, 1) == 0)
		flush_tlb_page_mm(area->vm_owner, fc->address);
	spin_unlock(fc->ptl);
	return VM_FAULT_WRITE;
}

// Takes a private copy of old (or of the zero page when old is null).
int wp_copy_page(struct fault_context *fc, struct page *old)
{
	struct vm_area_struct *area = fc->area;
	struct mm_struct *mm = area->vm_owner;
	if (anon_vma_ensure(area))
		goto oom;
	{
		bool zero = PHYS_PFN(pte_phys(fc->orig_pte)) == zero_pfn;
		struct page *copy = alloc_user_page(area, fc->address, zero || !old);
		if (!copy)
			goto oom;
		if (old)
			copy_page(page_address(copy), page_address(old));
		SetPageFlag(copy, PG_uptodate);

		bool done = false;
		spin_lock(fc->ptl);
		struct page *release = copy;
		if (READ_ONCE(*fc->pte) == fc->orig_pte) {
			if (old && !PageAnon(old)) {
				atomic_long_dec(&mm->rss_stat[rss_file_pages]);
				atomic_long_inc(&mm->rss_stat[rss_anon_pages]);
			} else if (!old) {
				atomic_long_inc(&mm->rss_stat[rss_anon_pages]);
			}
			u64 entry = written_entry(area, mk_pte(copy, area->vm_prot));
			// The old entry goes first, so that no CPU writes the old page
			// through a stale writable translation once the copy is there.
			pte_get_clear_flush(area, fc->address, fc->pte);
			anon_rmap_add_new(copy, area, fc->address);
			lru_cache_add_active_or_unevictable(copy, area);
			set_pte_at(mm, fc->address, fc->pte, entry);
			if (old)
				rmap_remove(old);
			release = old;
			done = true;
		}
		spin_unlock(fc->ptl);
		// The mapping's reference on the old page (or the unused copy),
		// then the caller's own reference on the old page.
		if (release)
			put_page(release);
		if (old)
			put_page(old);
		return done ? VM_FAULT_WRITE : 0;
	}
oom:
	if (old)
		put_page(old);
	return VM_FAULT_OOM;
}

} // namespace

extern "C" {

void rss_counter_add_fast(struct mm_struct *mm, int kind, long delta)
{
	atomic_long_add(delta, &mm->rss_stat[kind]);
}

void rss_sync(struct mm_struct *mm) {}

unsigned long mm_rss_pages(struct mm_struct *mm)
{
	long total = 0;
	constexpr int kinds[] = {rss_file_pages, rss_anon_pages, rss_shmem_pages};
	for (int kind : kinds) {
		long v = atomic_long_read(&mm->rss_stat[kind]);
		total += v > 0 ? v : 0;
	}
	return (unsigned long)total;
}

void mm_hiwater_rss_update(struct mm_struct *mm)
{
	unsigned long rss = mm_rss_pages(mm);
	if (mm->vm_hwm_pages < rss)
		mm->vm_hwm_pages = rss;
}

int fault_anonymous(struct fault_context *fc)
{
	struct vm_area_struct *area = fc->area;
	struct mm_struct *mm = area->vm_owner;

	if (area->vm_flags & VM_SHARED) {
		// Shared anonymous memory has its pages made at first touch, read
		// or write, so that every sharer sees the same page.
		if (!(area->vm_flags & VM_MAYSHARE))
			return VM_FAULT_SIGBUS;
	}
	if (!READ_ONCE(*fc->pmd) && pte_table_alloc(mm, fc->pmd, fc->address))
		return VM_FAULT_OOM;
	if (!pte_is_table(READ_ONCE(*fc->pmd)))
		return 0;
	fc->pte = pte_lookup(mm, fc->address);
	fc->ptl = &mm->page_table_lock;

	if (!(fc->flags & FAULT_FLAG_WRITE) && !(area->vm_flags & VM_SHARED)) {
		u64 entry = pte_mkspecial(PFN_PHYS(zero_pfn) | area->vm_prot);
		spin_lock(fc->ptl);
		if (!pte_none(READ_ONCE(*fc->pte))) {
			spin_unlock(fc->ptl);
			return 0;
		}
		if (mm_unstable(mm)) {
			spin_unlock(fc->ptl);
			return VM_FAULT_SIGBUS;
		}
		set_pte_at(mm, fc->address, fc->pte, pte_wrprotect(entry));
		spin_unlock(fc->ptl);
		return 0;
	}

	if (anon_vma_ensure(area))
		return VM_FAULT_OOM;
	struct page *page = alloc_user_page(area, fc->address, true);
	if (!page)
		return VM_FAULT_OOM;
	SetPageFlag(page, PG_uptodate);
	u64 entry = mk_pte(page, area->vm_prot);
	if (area->vm_flags & VM_WRITE)
		entry = pte_mkwrite(pte_mkdirty(entry));

	spin_lock(fc->ptl);
	if (!pte_none(READ_ONCE(*fc->pte)) || mm_unstable(mm)) {
		int ret = mm_unstable(mm) ? VM_FAULT_SIGBUS : 0;
		spin_unlock(fc->ptl);
		put_page(page);
		return ret;
	}
	atomic_long_inc(&mm->rss_stat[rss_anon_pages]);
	anon_rmap_add_new(page, area, fc->address);
	lru_cache_add_active_or_unevictable(page, area);
	set_pte_at(mm, fc->address, fc->pte, entry);
	spin_unlock(fc->ptl);
	return 0;
}

// Entered with the entry lock held; releases it.
int fault_write_protect(struct fault_context *fc) __no_lock_analysis
{
	struct vm_area_struct *area = fc->area;
	struct page *page = pte_to_normal_page(area, fc->address, fc->orig_pte);

	if (!page) {
		if ((area->vm_flags & (VM_WRITE | VM_SHARED)) == (VM_WRITE | VM_SHARED))
			return wp_reuse_entry(fc, nullptr);
		spin_unlock(fc->ptl);
		return wp_copy_page(fc, nullptr);
	}
	if (PageAnon(page)) {
		// Mapped only here (no swap entry can hold it yet): the page is
		// ours to write, and walks need not look at the parent any more.
		if (page_mapcount(page) == 1) {
			anon_page_rebind(page, area);
			return wp_reuse_entry(fc, page);
		}
	} else if ((area->vm_flags & (VM_WRITE | VM_SHARED)) == (VM_WRITE | VM_SHARED)) {
		return wp_reuse_entry(fc, page);
	}
	get_page(page);
	spin_unlock(fc->ptl);
	return wp_copy_page(fc, page);
}

int fault_walk_and_dispatch(struct vm_area_struct *area, unsigned long address, unsigned int flags)
    __no_lock_analysis
{
	struct mm_struct *mm = area->vm_owner;
	struct fault_context fc = {};
	fc.area = area;
	fc.flags = flags;
	fc.gfp_mask = GFP_KERNEL;
	fc.address = address & PAGE_MASK;
	fc.pgoff = area->vm_page_offset + ((fc.address - area->vm_start) >> PAGE_SHIFT);

	fc.pud = &mm->pgd[pgd_index(fc.address)];
	fc.pmd = pmd_alloc_for(mm, fc.address);
	if (!fc.pmd)
		return VM_FAULT_OOM;

	u64 pmd = READ_ONCE(*fc.pmd);
	if (!pmd) {
		if (!area->vm_area_ops)
			return fault_anonymous(&fc);
		return VM_FAULT_SIGBUS;
	}
	if (!pte_is_table(pmd))
		return 0;
	fc.pte = pte_lookup(mm, fc.address);
	fc.orig_pte = READ_ONCE(*fc.pte);
	if (pte_none(fc.orig_pte)) {
		if (!area->vm_area_ops)
			return fault_anonymous(&fc);
		// Areas with operations supply their own pages; none that fault
		// exists yet.
		if (!area->vm_area_ops->fault)
			return VM_FAULT_SIGBUS;
		return area->vm_area_ops->fault(&fc);
	}
	if (!pte_present(fc.orig_pte)) {
		// Swap and migration entries come with swap and migration.
		return VM_FAULT_SIGBUS;
	}
	if (pte_protnone(fc.orig_pte) && (area->vm_flags & (VM_READ | VM_WRITE | VM_EXEC)))
		return 0;

	fc.ptl = &mm->page_table_lock;
	spin_lock(fc.ptl);
	if (READ_ONCE(*fc.pte) != fc.orig_pte) {
		spin_unlock(fc.ptl);
		return 0;
	}
	u64 entry = fc.orig_pte;
	if (flags & FAULT_FLAG_WRITE) {
		if (!pte_write(entry))
			return fault_write_protect(&fc);
		entry = pte_mkdirty(entry);
	}
	entry = pte_mkyoung(entry);
	if (!arm64_ptep_set_access_flags(area, fc.address, fc.pte, entry, flags & FAULT_FLAG_WRITE) &&
	    (flags & FAULT_FLAG_WRITE))
		flush_tlb_page_mm(mm, fc.address);
	spin_unlock(fc.ptl);
	return 0;
}

int handle_mm_fault(struct vm_area_struct *area, unsigned long address, unsigned int flags)
{
	__set_current_state(TASK_RUNNING);
	count_vm_event(PGFAULT);
	if (area->vm_flags & VM_HUGETLB)
		return VM_FAULT_SIGBUS;
	return fault_walk_and_dispatch(area, address, flags);
}

void __might_fault(const char *file, int line)
{
	if (preempt_count())
		return;
	__might_sleep(file, line, 0);
}

int vm_insert_page(struct vm_area_struct *area, unsigned long addr, struct page *page)
{
	if (addr < area->vm_start || addr >= area->vm_end)
		return -EFAULT;
	if (PageAnon(page))
		return -EINVAL;
	struct mm_struct *mm = area->vm_owner;
	u64 *pmdp = pmd_alloc_for(mm, addr);
	if (!pmdp || (!READ_ONCE(*pmdp) && pte_table_alloc(mm, pmdp, addr)))
		return -ENOMEM;
	area->vm_flags |= VM_MIXEDMAP;
	spin_lock(&mm->page_table_lock);
	u64 *ptep = pte_lookup(mm, addr);
	if (!pte_none(READ_ONCE(*ptep))) {
		spin_unlock(&mm->page_table_lock);
		return -EBUSY;
	}
	get_page(page);
	atomic_long_inc(&mm->rss_stat[rss_file_pages]);
	atomic_inc(&page->_mapcount);
	set_pte_at(mm, addr, ptep, mk_pte(page, area->vm_prot));
	spin_unlock(&mm->page_table_lock);
	return 0;
}

int apply_to_user_page_range(struct mm_struct *mm, unsigned long addr, unsigned long size,
                             pte_fn_t fn, void *data)
{
	unsigned long end = addr + size;
	while (addr < end) {
		u64 *pmdp = pmd_alloc_for(mm, addr);
		if (!pmdp || (!READ_ONCE(*pmdp) && pte_table_alloc(mm, pmdp, addr)))
			return -ENOMEM;
		u64 pmd = READ_ONCE(*pmdp);
		struct page *table = pfn_to_page(PHYS_PFN(pte_phys(pmd)));
		unsigned long pmd_end = min(end, (addr + PMD_SIZE) & PMD_MASK);
		spin_lock(&mm->page_table_lock);
		u64 *ptep = pte_lookup(mm, addr);
		for (; addr != pmd_end; addr += PAGE_SIZE, ptep++) {
			int err = fn(ptep, table, addr, data);
			if (err) {
				spin_unlock(&mm->page_table_lock);
				return err;
			}
		}
		spin_unlock(&mm->page_table_lock);
	}
	return 0;
}

}
