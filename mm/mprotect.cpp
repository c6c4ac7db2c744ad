// Protection changes: mprotect over a range of areas, each area's part
// merged with its neighbours or split off, its flags and entry protection
// changed, and the entries of present pages rewritten (a private page keeps
// its copy-on-write read-only state until its next write fault).
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/sched.h>
#include <zorva/rwsem.h>
#include <zorva/mm_area.h>
#include <zorva/mm_pgtable.h>
#include <zorva/mm_memory.h>

extern "C" {

unsigned long area_protection_change(struct vm_area_struct *area, unsigned long start,
                                     unsigned long end, u64 newprot, int dirty_accountable,
                                     int prot_numa)
{
	return change_protection(area, start, end, newprot);
}

int mprotect_area_fixup(struct vm_area_struct *area, struct vm_area_struct **pprev,
                        unsigned long start, unsigned long end, unsigned long newflags)
{
	struct mm_struct *mm = area->vm_owner;
	unsigned long oldflags = area->vm_flags;
	unsigned long pages = (end - start) >> PAGE_SHIFT;
	unsigned long charged = 0;

	if (newflags == oldflags) {
		*pprev = area;
		return 0;
	}
	// Private memory that becomes writable is charged now.
	if ((newflags & VM_WRITE) && !(oldflags & (VM_ACCOUNT | VM_WRITE | VM_HUGETLB | VM_SHARED | VM_NORESERVE))) {
		charged = pages;
		if (vm_commit_charge(charged))
			return -ENOMEM;
		newflags |= VM_ACCOUNT;
	}

	unsigned long pgoff = area->vm_page_offset + ((start - area->vm_start) >> PAGE_SHIFT);
	struct vm_area_struct *merged =
	    vma_try_merge(mm, *pprev, start, end, newflags, area->vm_anon, area->vm_backing_file,
	                  pgoff, area->vm_mempolicy, area->vm_uffd_ctx);
	if (merged) {
		area = merged;
	} else {
		int err = 0;
		if (start != area->vm_start)
			err = vma_split_at(mm, area, start, 1);
		if (!err && end != area->vm_end)
			err = vma_split_at(mm, area, end, 0);
		if (err) {
			vm_commit_uncharge(charged);
			return err;
		}
	}
	*pprev = area;
	area->vm_flags = newflags;
	area->vm_prot = vm_get_page_prot(newflags);
	vma_update_page_prot(area);
	area_protection_change(area, start, end, area->vm_prot, 0, 0);
	// Newly writable locked memory is populated, so that it is there.
	if ((oldflags & (VM_WRITE | VM_SHARED | VM_LOCKED)) == VM_LOCKED && (newflags & VM_WRITE))
		populate_area_range(area, start, end, nullptr);
	mm_count_area_pages(mm, oldflags, -(long)pages);
	mm_count_area_pages(mm, newflags, (long)pages);
	return 0;
}

long sys_mprotect(unsigned long start, size_t len, unsigned long prot)
{
	struct mm_struct *mm = current->mm;
	if (start & ~PAGE_MASK)
		return -EINVAL;
	if (!len)
		return 0;
	len = PAGE_ALIGN(len);
	unsigned long end = start + len;
	if (end <= start)
		return -ENOMEM;
	if (prot & ~(PROT_READ | PROT_WRITE | PROT_EXEC))
		return -EINVAL;
	unsigned long reqprot = prot;

	if (down_write_killable(&mm->mmap_sem))
		return -EINTR;
	long error = -ENOMEM;
	struct vm_area_struct *prev;
	struct vm_area_struct *area = find_vma_with_prev(mm, start, &prev);
	if (!area || area->vm_start > start)
		goto out;
	if (start > area->vm_start)
		prev = area;

	for (unsigned long nstart = start;;) {
		unsigned long newflags = (reqprot & (VM_READ | VM_WRITE | VM_EXEC)) |
		                         (area->vm_flags & ~(VM_READ | VM_WRITE | VM_EXEC));
		// Nothing may be raised beyond what the area allows.
		if ((newflags & ~(newflags >> 4)) & (VM_READ | VM_WRITE | VM_EXEC)) {
			error = -EACCES;
			goto out;
		}
		unsigned long tmp = min(area->vm_end, end);
		error = mprotect_area_fixup(area, &prev, nstart, tmp, newflags);
		if (error)
			goto out;
		nstart = tmp;
		if (nstart < prev->vm_end)
			nstart = prev->vm_end;
		if (nstart >= end)
			goto out;
		area = prev->vm_next_area;
		if (!area || area->vm_start != nstart) {
			error = -ENOMEM;
			goto out;
		}
	}
out:
	up_write(&mm->mmap_sem);
	return error;
}

}
