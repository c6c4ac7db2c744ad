// Memory locking: mlock, mlock2, munlock, mlockall and munlockall set and
// clear the locked flags of areas (split or merged on the way), populate
// newly locked ranges and take unlocked pages off the unevictable list.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/sched.h>
#include <zorva/capability.h>
#include <zorva/resource.h>
#include <zorva/rwsem.h>
#include <zorva/spinlock.h>
#include <zorva/mmzone.h>
#include <zorva/vmstat.h>
#include <zorva/swap.h>
#include <zorva/rmap.h>
#include <zorva/mm_area.h>
#include <zorva/mm_pgtable.h>
#include <zorva/mm_memory.h>

namespace {

unsigned long lock_limit_pages(void)
{
	unsigned long limit = task_rlimit(current, RLIMIT_LOCKED_MEMORY);
	return limit == RLIM_INFINITY ? ~0UL : limit >> PAGE_SHIFT;
}

// Locked pages of [start, end) already counted (they are not counted twice).
unsigned long count_locked_pages(struct mm_struct *mm, unsigned long start, unsigned long end)
{
	unsigned long pages = 0;
	for (struct vm_area_struct *a = find_vma(mm, start); a && a->vm_start < end; a = a->vm_next_area)
		if (a->vm_flags & VM_LOCKED)
			pages += (min(end, a->vm_end) - max(start, a->vm_start)) >> PAGE_SHIFT;
	return pages;
}

int apply_lock_range(unsigned long start, size_t len, unsigned long flags);

} // namespace

extern "C" {

bool can_do_mlock(void)
{
	if (task_rlimit(current, RLIMIT_LOCKED_MEMORY) != 0)
		return true;
	return capable(CAP_IPC_LOCK);
}

unsigned int page_munlock(struct page *page)
{
	if (!PageFlag(page, PG_mlocked))
		return 0;
	ClearPageFlag(page, PG_mlocked);
	dec_zone_page_state(page, NR_MLOCK);
	lru_page_move_evictable(page);
	return 0;
}

void munlock_area_range(struct vm_area_struct *area, unsigned long start, unsigned long end)
{
	struct mm_struct *mm = area->vm_owner;
	area->vm_flags &= VM_LOCKED_CLEAR_MASK;
	for (unsigned long addr = start; addr < end; addr += PAGE_SIZE) {
		spin_lock(&mm->page_table_lock);
		u64 *ptep = pte_lookup(mm, addr);
		struct page *page = ptep ? pte_to_normal_page(area, addr, READ_ONCE(*ptep)) : nullptr;
		if (page && PageFlag(page, PG_mlocked)) {
			get_page(page);
			spin_unlock(&mm->page_table_lock);
			page_munlock(page);
			put_page(page);
			continue;
		}
		spin_unlock(&mm->page_table_lock);
	}
}

int mlock_area_change(struct vm_area_struct *area, struct vm_area_struct **prev,
                      unsigned long start, unsigned long end, unsigned long newflags)
{
	struct mm_struct *mm = area->vm_owner;
	if (newflags == area->vm_flags || (area->vm_flags & VM_SPECIAL) ||
	    (area->vm_flags & VM_HUGETLB)) {
		*prev = area;
		return 0;
	}
	unsigned long pgoff = area->vm_page_offset + ((start - area->vm_start) >> PAGE_SHIFT);
	struct vm_area_struct *merged =
	    vma_try_merge(mm, *prev, start, end, newflags, area->vm_anon, area->vm_backing_file,
	                  pgoff, area->vm_mempolicy, area->vm_uffd_ctx);
	if (merged) {
		area = merged;
	} else {
		int err = 0;
		if (start != area->vm_start)
			err = vma_split_at(mm, area, start, 1);
		if (!err && end != area->vm_end)
			err = vma_split_at(mm, area, end, 0);
		if (err)
			return err;
	}
	long pages = (long)((end - start) >> PAGE_SHIFT);
	bool lock = newflags & VM_LOCKED;
	mm->vm_lck_pages += lock ? pages : -pages;
	if (lock)
		area->vm_flags = newflags;
	else
		munlock_area_range(area, start, end);
	*prev = area;
	return 0;
}

long sys_mlock(unsigned long start, size_t len) { return sys_mlock2(start, len, 0); }

long sys_mlock2(unsigned long start, size_t len, int flags)
{
	if (flags & ~MLOCK_ONFAULT)
		return -EINVAL;
	if (!can_do_mlock())
		return -EPERM;
	len = PAGE_ALIGN(len + (offset_in_page(start)));
	start &= PAGE_MASK;
	struct mm_struct *mm = current->mm;
	if (down_write_killable(&mm->mmap_sem))
		return -EINTR;
	unsigned long locked = (len >> PAGE_SHIFT) + mm->vm_lck_pages;
	if (locked > lock_limit_pages())
		locked -= count_locked_pages(mm, start, start + len);
	long error = -ENOMEM;
	if (locked <= lock_limit_pages() || capable(CAP_IPC_LOCK))
		error = apply_lock_range(start, len, VM_LOCKED | ((flags & MLOCK_ONFAULT) ? VM_LOCKONFAULT : 0));
	up_write(&mm->mmap_sem);
	if (error)
		return error;
	return mm_populate_range(start, len, false);
}

long sys_munlock(unsigned long start, size_t len)
{
	len = PAGE_ALIGN(len + (offset_in_page(start)));
	start &= PAGE_MASK;
	struct mm_struct *mm = current->mm;
	if (down_write_killable(&mm->mmap_sem))
		return -EINTR;
	long ret = apply_lock_range(start, len, 0);
	up_write(&mm->mmap_sem);
	return ret;
}

long sys_mlockall(int flags)
{
	if (!flags || (flags & ~(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT)) || flags == MCL_ONFAULT)
		return -EINVAL;
	if (!can_do_mlock())
		return -EPERM;
	struct mm_struct *mm = current->mm;
	if (down_write_killable(&mm->mmap_sem))
		return -EINTR;
	long ret = -ENOMEM;
	if (!(flags & MCL_CURRENT) || mm->vm_size_pages <= lock_limit_pages() || capable(CAP_IPC_LOCK)) {
		mm->default_area_flags &= VM_LOCKED_CLEAR_MASK;
		if (flags & MCL_FUTURE) {
			mm->default_area_flags |= VM_LOCKED;
			if (flags & MCL_ONFAULT)
				mm->default_area_flags |= VM_LOCKONFAULT;
		}
		ret = 0;
		if (flags & MCL_CURRENT) {
			unsigned long to_add = VM_LOCKED | ((flags & MCL_ONFAULT) ? VM_LOCKONFAULT : 0);
			struct vm_area_struct *prev = nullptr;
			for (struct vm_area_struct *a = mm->area_list; a;) {
				struct vm_area_struct *next = a->vm_next_area;
				mlock_area_change(a, &prev, a->vm_start, a->vm_end,
				                  (a->vm_flags & VM_LOCKED_CLEAR_MASK) | to_add);
				a = prev->vm_next_area;
				(void)next;
			}
		}
	}
	up_write(&mm->mmap_sem);
	if (!ret && (flags & MCL_CURRENT))
		mm_populate_range(0, USER_ADDR_LIMIT, true);
	return ret;
}

long sys_munlockall(void)
{
	struct mm_struct *mm = current->mm;
	if (down_write_killable(&mm->mmap_sem))
		return -EINTR;
	mm->default_area_flags &= VM_LOCKED_CLEAR_MASK;
	struct vm_area_struct *prev = nullptr;
	for (struct vm_area_struct *a = mm->area_list; a;) {
		mlock_area_change(a, &prev, a->vm_start, a->vm_end, a->vm_flags & VM_LOCKED_CLEAR_MASK);
		a = prev->vm_next_area;
	}
	up_write(&mm->mmap_sem);
	return 0;
}

}

namespace {

int apply_lock_range(unsigned long start, size_t len, unsigned long flags)
{
	struct mm_struct *mm = current->mm;
	unsigned long end = start + len;
	if (end < start)
		return -EINVAL;
	if (end == start)
		return 0;
	struct vm_area_struct *prev;
	struct vm_area_struct *area = find_vma_with_prev(mm, start, &prev);
	if (!area || area->vm_start > start)
		return -ENOMEM;
	if (start > area->vm_start)
		prev = area;
	for (unsigned long nstart = start;;) {
		unsigned long newflags = (area->vm_flags & VM_LOCKED_CLEAR_MASK) | flags;
		unsigned long tmp = min(area->vm_end, end);
		int err = mlock_area_change(area, &prev, nstart, tmp, newflags);
		if (err)
			return err;
		nstart = max(tmp, prev->vm_end);
		if (nstart >= end)
			return 0;
		area = prev->vm_next_area;
		if (!area || area->vm_start != nstart)
			return -ENOMEM;
	}
}

} // namespace
