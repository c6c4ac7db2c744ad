// Reaching user pages from the kernel: the page-by-page walk that faults
// in what is missing (populating, mlock, pinning for I/O), the fault-in of
// one address on behalf of a failed user access, and populating ranges
// across areas.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/sched.h>
#include <zorva/signal.h>
#include <zorva/rwsem.h>
#include <zorva/spinlock.h>
#include <zorva/swap.h>
#include <zorva/memory_model.h>
#include <zorva/page_ref.h>
#include <zorva/mmzone.h>
#include <zorva/mm_area.h>
#include <zorva/mm_pgtable.h>
#include <zorva/mm_memory.h>

namespace {

// The page mapped at addr, with a reference when FOLL_GET; null when a
// fault is needed; an error pointer for entries without a page.
struct page *follow_page(struct vm_area_struct *area, unsigned long addr, unsigned int flags)
{
	struct mm_struct *mm = area->vm_owner;
	spin_lock(&mm->page_table_lock);
	u64 *ptep = pte_lookup(mm, addr);
	struct page *page = nullptr;
	if (ptep) {
		u64 pte = READ_ONCE(*ptep);
		if (pte_present(pte) && !pte_protnone(pte) && (!(flags & FOLL_WRITE) || pte_write(pte))) {
			page = pte_to_normal_page(area, addr, pte);
			if (!page) {
				// The zero page is handed out as it is (a reserved page:
				// references do not count); raw frames have no page.
				if (PHYS_PFN(pte_phys(pte)) == zero_pfn)
					page = pfn_to_page(zero_pfn);
				else
					page = (struct page *)ERR_PTR(-EFAULT);
			} else if (flags & FOLL_GET) {
				get_page(page);
			}
		}
	}
	spin_unlock(&mm->page_table_lock);
	return page;
}

bool access_allowed(struct vm_area_struct *area, unsigned int flags)
{
	unsigned long vm_flags = area->vm_flags;
	if (vm_flags & (VM_IO | VM_PFNMAP))
		return false;
	if (flags & FOLL_WRITE)
		return (vm_flags & VM_WRITE) || ((flags & FOLL_FORCE) && (vm_flags & VM_MAYWRITE));
	return (vm_flags & VM_READ) || ((flags & FOLL_FORCE) && (vm_flags & VM_MAYREAD));
}

} // namespace

extern "C" {

long gup_pin_range(struct task_struct *task, struct mm_struct *mm, unsigned long start,
                   unsigned long nr_pages, unsigned int foll_flags, struct page **pages,
                   struct vm_area_struct **areas, int *locked)
{
	long done = 0;
	if (pages)
		foll_flags |= FOLL_GET;
	struct vm_area_struct *area = nullptr;
	while (nr_pages) {
		if (!area || start >= area->vm_end) {
			area = find_extend_vma(mm, start);
			if (!area || !access_allowed(area, foll_flags))
				return done ? done : -EFAULT;
		}
		if (fatal_signal_pending(current))
			return done ? done : -ERESTARTSYS;
		struct page *page;
		while (!(page = follow_page(area, start, foll_flags))) {
			unsigned int fault_flags = (foll_flags & FOLL_WRITE) ? FAULT_FLAG_WRITE : 0;
			if (foll_flags & FOLL_FORCE)
				fault_flags |= FAULT_FLAG_REMOTE;
			int ret = handle_mm_fault(area, start, fault_flags);
			if (ret & VM_FAULT_ERROR) {
				if (done)
					return done;
				return (ret & VM_FAULT_OOM) ? -ENOMEM : -EFAULT;
			}
		}
		if (IS_ERR(page)) {
			if (PTR_ERR(page) != -EEXIST)
				return done ? done : PTR_ERR(page);
			page = nullptr;
		}
		if (pages)
			pages[done] = page;
		if (areas)
			areas[done] = area;
		done++;
		start += PAGE_SIZE;
		nr_pages--;
	}
	return done;
}

long get_user_pages(unsigned long start, unsigned long nr_pages, unsigned int foll_flags,
                    struct page **pages, struct vm_area_struct **areas)
{
	return gup_pin_range(current, current->mm, start, nr_pages, foll_flags | FOLL_TOUCH | FOLL_MARK_ACCESSED,
	                     pages, areas, nullptr);
}

int fixup_user_fault(struct task_struct *task, struct mm_struct *mm, unsigned long address,
                     unsigned int fault_flags, bool *unlocked)
{
	struct vm_area_struct *area = find_extend_vma(mm, address);
	if (!area || !access_allowed(area, (fault_flags & FAULT_FLAG_WRITE) ? FOLL_WRITE : 0))
		return -EFAULT;
	int ret = handle_mm_fault(area, address, fault_flags);
	if (ret & VM_FAULT_ERROR)
		return (ret & VM_FAULT_OOM) ? -ENOMEM : -EFAULT;
	return 0;
}

long populate_area_range(struct vm_area_struct *area, unsigned long start, unsigned long end,
                         int *locked)
{
	unsigned int flags = FOLL_TOUCH | FOLL_POPULATE | FOLL_MLOCK;
	if (area->vm_flags & VM_LOCKONFAULT)
		flags &= ~FOLL_POPULATE;
	// Private writable memory is written into existence, so that no later
	// write needs a copy.
	if ((area->vm_flags & (VM_WRITE | VM_SHARED)) == VM_WRITE)
		flags |= FOLL_WRITE;
	if (area->vm_flags & (VM_READ | VM_WRITE | VM_EXEC))
		flags |= FOLL_FORCE;
	return gup_pin_range(nullptr, area->vm_owner, start, (end - start) >> PAGE_SHIFT, flags,
	                     nullptr, nullptr, locked);
}

int mm_populate_range(unsigned long start, unsigned long len, int ignore_errors)
{
	struct mm_struct *mm = current->mm;
	unsigned long end = start + len;
	int ret = 0;
	down_read(&mm->mmap_sem);
	for (unsigned long nstart = start; nstart < end;) {
		struct vm_area_struct *area = find_vma(mm, nstart);
		if (!area || area->vm_start >= end)
			break;
		unsigned long nend = min(end, area->vm_end);
		if (area->vm_flags & (VM_IO | VM_PFNMAP)) {
			nstart = nend;
			continue;
		}
		nstart = max(nstart, area->vm_start);
		long done = populate_area_range(area, nstart, nend, nullptr);
		if (done < 0) {
			if (ignore_errors) {
				ret = 0;
				nstart = nend;
				continue;
			}
			ret = (int)done;
			break;
		}
		nstart += (unsigned long)done << PAGE_SHIFT;
		if (!done)
			nstart = nend;
	}
	up_read(&mm->mmap_sem);
	return ret;
}

}

extern "C" {

long get_user_pages_unlocked(unsigned long start, unsigned long nr_pages, struct page **pages,
                             unsigned int foll_flags)
{
	struct mm_struct *mm = current->mm;
	down_read(&mm->mmap_sem);
	long ret = gup_pin_range(current, mm, start, nr_pages, foll_flags | FOLL_TOUCH, pages,
	                         nullptr, nullptr);
	up_read(&mm->mmap_sem);
	return ret;
}

// Pins what is mapped already without faulting. The walk holds the page
// table lock: table pages are cleared under it before they are freed.
int __get_user_pages_fast(unsigned long start, int nr_pages, int write, struct page **pages)
{
	struct mm_struct *mm = current->mm;
	start &= PAGE_MASK;
	unsigned long len = (unsigned long)nr_pages << PAGE_SHIFT;
	if (!mm || nr_pages <= 0 || start + len < start || start + len > USER_ADDR_LIMIT)
		return 0;
	int done = 0;
	unsigned long flags;
	spin_lock_irqsave(&mm->page_table_lock, flags);
	for (; done < nr_pages; done++, start += PAGE_SIZE) {
		u64 *ptep = pte_lookup(mm, start);
		if (!ptep)
			break;
		u64 pte = READ_ONCE(*ptep);
		if (!(pte & PTE_VALID) || pte_special(pte) || (write && !pte_write(pte)))
			break;
		struct page *page = pte_to_normal_page(nullptr, start, pte);
		if (!page || page_ref_count(page) <= 0)
			break;
		get_page(page);
		SetPageFlag(page, PG_referenced);
		pages[done] = page;
	}
	spin_unlock_irqrestore(&mm->page_table_lock, flags);
	return done;
}

int get_user_pages_fast(unsigned long start, int nr_pages, int write, struct page **pages)
{
	start &= PAGE_MASK;
	if (nr_pages <= 0 || start + ((unsigned long)nr_pages << PAGE_SHIFT) < start)
		return -EINVAL;
	int fast = __get_user_pages_fast(start, nr_pages, write, pages);
	if (fast == nr_pages)
		return fast;
	long slow = get_user_pages_unlocked(start + ((unsigned long)fast << PAGE_SHIFT),
	                                    (unsigned long)(nr_pages - fast), pages + fast,
	                                    write ? FOLL_WRITE : 0);
	if (!fast)
		return (int)slow;
	return slow < 0 ? fast : fast + (int)slow;
}

}
