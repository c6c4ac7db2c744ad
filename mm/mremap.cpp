// Moving and resizing mappings: mremap shrinking a range, growing an area
// in place when the space above it is free, or moving it (a copy of the
// area at the new place, the entries moved across, the old range unmapped);
// and msync, which has no file pages to write yet.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/printk.h>
#include <zorva/sched.h>
#include <zorva/capability.h>
#include <zorva/resource.h>
#include <zorva/rwsem.h>
#include <zorva/mm_area.h>
#include <zorva/mm_pgtable.h>
#include <zorva/mm_memory.h>

#define MS_ASYNC 1
#define MS_INVALIDATE 2
#define MS_SYNC 4

extern "C" {

struct vm_area_struct *mremap_area_check(unsigned long addr, unsigned long old_len,
                                         unsigned long new_len, unsigned long *charged)
{
	struct mm_struct *mm = current->mm;
	struct vm_area_struct *area = find_vma(mm, addr);
	if (!area || area->vm_start > addr)
		return (struct vm_area_struct *)ERR_PTR(-EFAULT);
	if (!old_len && !(area->vm_flags & (VM_SHARED | VM_MAYSHARE))) {
		printk_once(KERN_WARNING
		            "%s (%d): attempted to duplicate a private mapping with mremap.  This is not supported.\n",
		            current->comm, current->pid);
		return (struct vm_area_struct *)ERR_PTR(-EINVAL);
	}
	if (area->vm_flags & VM_HUGETLB)
		return (struct vm_area_struct *)ERR_PTR(-EINVAL);
	if (old_len > area->vm_end - addr)
		return (struct vm_area_struct *)ERR_PTR(-EFAULT);
	if (new_len == old_len)
		return area;
	unsigned long pgoff = ((addr - area->vm_start) >> PAGE_SHIFT) + area->vm_page_offset;
	if (pgoff + (new_len >> PAGE_SHIFT) < pgoff)
		return (struct vm_area_struct *)ERR_PTR(-EINVAL);
	if (area->vm_flags & (VM_DONTEXPAND | VM_PFNMAP))
		return (struct vm_area_struct *)ERR_PTR(-EFAULT);
	if (area->vm_flags & VM_LOCKED) {
		unsigned long locked = mm->vm_lck_pages << PAGE_SHIFT;
		unsigned long limit = task_rlimit(current, RLIMIT_LOCKED_MEMORY);
		if (locked + new_len - old_len > limit && !capable(CAP_IPC_LOCK))
			return (struct vm_area_struct *)ERR_PTR(-EAGAIN);
	}
	if (!mm_may_expand(mm, area->vm_flags, (new_len - old_len) >> PAGE_SHIFT))
		return (struct vm_area_struct *)ERR_PTR(-ENOMEM);
	if (area->vm_flags & VM_ACCOUNT) {
		unsigned long pages = (new_len - old_len) >> PAGE_SHIFT;
		if (vm_commit_charge(pages))
			return (struct vm_area_struct *)ERR_PTR(-ENOMEM);
		*charged = pages;
	}
	return area;
}

unsigned long pagetables_move_range(struct vm_area_struct *area, unsigned long old_addr,
                                    struct vm_area_struct *new_area, unsigned long new_addr,
                                    unsigned long len, bool need_rmap_locks)
{
	return move_page_tables(area, old_addr, new_area, new_addr, len);
}

unsigned long mremap_move_area(struct vm_area_struct *area, unsigned long old_addr,
                               unsigned long old_len, unsigned long new_len,
                               unsigned long new_addr, bool *locked)
{
	struct mm_struct *mm = area->vm_owner;
	if (mm->area_count >= max_map_count - 3)
		return -ENOMEM;
	unsigned long new_pgoff = area->vm_page_offset + ((old_addr - area->vm_start) >> PAGE_SHIFT);
	bool need_rmap_locks;
	struct vm_area_struct *new_area = vma_copy_to(&area, new_addr, new_len, new_pgoff, &need_rmap_locks);
	if (!new_area)
		return -ENOMEM;
	unsigned long moved = pagetables_move_range(area, old_addr, new_area, new_addr, old_len,
	                                            need_rmap_locks);
	int err = 0;
	if (moved < old_len)
		err = -ENOMEM;
	else if (area->vm_area_ops && area->vm_area_ops->moved)
		err = area->vm_area_ops->moved(new_area);
	if (err) {
		// Put the entries back and drop the new area instead.
		pagetables_move_range(new_area, new_addr, area, old_addr, moved, true);
		mmap_unmap_range(mm, new_addr, new_len, nullptr);
		return err;
	}

	// The reservation stays with the moved pages: the old range's unmap
	// returns none of it.
	unsigned long excess = 0;
	unsigned long vm_flags = area->vm_flags;
	bool split = false;
	if (vm_flags & VM_ACCOUNT) {
		area->vm_flags &= ~VM_ACCOUNT;
		excess = vma_pages(area) - (old_len >> PAGE_SHIFT);
		if (old_addr > area->vm_start && old_addr + old_len < area->vm_end)
			split = true;
	}
	unsigned long hiwater = mm->vm_peak_pages;
	mm_count_area_pages(mm, vm_flags, (long)(new_len >> PAGE_SHIFT));
	struct vm_area_struct *before = old_addr > area->vm_start ? area : nullptr;
	if (mmap_unmap_range(mm, old_addr, old_len, nullptr) < 0) {
		vm_commit_uncharge(excess);
		excess = 0;
	}
	mm->vm_peak_pages = hiwater;
	if (excess) {
		struct vm_area_struct *rest = before ? before : find_vma(mm, old_addr);
		if (rest && (rest->vm_end == old_addr || rest->vm_start == old_addr + old_len ||
		             rest->vm_start < old_addr))
			rest->vm_flags |= VM_ACCOUNT;
		if (split && before && before->vm_next_area)
			before->vm_next_area->vm_flags |= VM_ACCOUNT;
	}
	if (vm_flags & VM_LOCKED) {
		mm->vm_lck_pages += new_len >> PAGE_SHIFT;
		*locked = true;
	}
	return new_addr;
}

long sys_mremap(unsigned long addr, unsigned long old_len, unsigned long new_len,
                unsigned long flags, unsigned long new_addr)
{
	struct mm_struct *mm = current->mm;
	if (flags & ~(MREMAP_FIXED | MREMAP_MAYMOVE))
		return -EINVAL;
	if ((flags & MREMAP_FIXED) && !(flags & MREMAP_MAYMOVE))
		return -EINVAL;
	if (offset_in_page(addr))
		return -EINVAL;
	old_len = PAGE_ALIGN(old_len);
	new_len = PAGE_ALIGN(new_len);
	if (!new_len)
		return -EINVAL;

	if (down_write_killable(&mm->mmap_sem))
		return -EINTR;
	unsigned long ret = -EINVAL;
	unsigned long charged = 0;
	bool locked = false;
	struct vm_area_struct *area;

	if (flags & MREMAP_FIXED) {
		if (offset_in_page(new_addr) || new_len > USER_ADDR_LIMIT ||
		    new_addr > USER_ADDR_LIMIT - new_len)
			goto out;
		if (addr + old_len > new_addr && new_addr + new_len > addr)
			goto out;
		ret = mmap_unmap_range(mm, new_addr, new_len, nullptr);
		if (ret)
			goto out;
		if (old_len >= new_len) {
			ret = mmap_unmap_range(mm, addr + new_len, old_len - new_len, nullptr);
			if (ret && old_len != new_len)
				goto out;
			old_len = new_len;
		}
		area = mremap_area_check(addr, old_len, new_len, &charged);
		if (IS_ERR(area)) {
			ret = PTR_ERR(area);
			goto out;
		}
		unsigned long map_flags = MAP_FIXED | ((area->vm_flags & VM_MAYSHARE) ? MAP_SHARED : 0);
		ret = get_unmapped_area(area->vm_backing_file, new_addr, new_len,
		                        area->vm_page_offset + ((addr - area->vm_start) >> PAGE_SHIFT),
		                        map_flags);
		if (offset_in_page(ret))
			goto out;
		ret = mremap_move_area(area, addr, old_len, new_len, new_addr, &locked);
		goto out;
	}

	if (old_len >= new_len) {
		ret = mmap_unmap_range(mm, addr + new_len, old_len - new_len, nullptr);
		if (ret && old_len != new_len)
			goto out;
		ret = addr;
		goto out;
	}

	area = mremap_area_check(addr, old_len, new_len, &charged);
	if (IS_ERR(area)) {
		ret = PTR_ERR(area);
		goto out;
	}
	if (old_len == area->vm_end - addr) {
		unsigned long delta = new_len - old_len;
		unsigned long end = area->vm_end + delta;
		bool room = end > area->vm_end && end <= USER_ADDR_LIMIT &&
		            (!area->vm_next_area || end <= area->vm_next_area->vm_start) &&
		            !IS_ERR_VALUE(get_unmapped_area(nullptr, area->vm_start, end - area->vm_start,
		                                            0, MAP_FIXED));
		if (room) {
			if (vma_reshape(area, area->vm_start, end, area->vm_page_offset, nullptr, nullptr)) {
				ret = -ENOMEM;
				goto out;
			}
			mm_count_area_pages(mm, area->vm_flags, (long)(delta >> PAGE_SHIFT));
			if (area->vm_flags & VM_LOCKED) {
				mm->vm_lck_pages += delta >> PAGE_SHIFT;
				locked = true;
				new_addr = addr;
			}
			ret = addr;
			goto out;
		}
	}
	ret = -ENOMEM;
	if (flags & MREMAP_MAYMOVE) {
		unsigned long map_flags = (area->vm_flags & VM_MAYSHARE) ? MAP_SHARED : 0;
		new_addr = get_unmapped_area(area->vm_backing_file, 0, new_len,
		                             area->vm_page_offset + ((addr - area->vm_start) >> PAGE_SHIFT),
		                             map_flags);
		if (offset_in_page(new_addr)) {
			ret = new_addr;
			goto out;
		}
		ret = mremap_move_area(area, addr, old_len, new_len, new_addr, &locked);
	}
out:
	if (offset_in_page(ret)) {
		vm_commit_uncharge(charged);
		locked = false;
	}
	up_write(&mm->mmap_sem);
	if (locked && new_len > old_len)
		mm_populate_range(new_addr + old_len, new_len - old_len, true);
	return (long)ret;
}

long sys_msync(unsigned long start, size_t len, int flags)
{
	struct mm_struct *mm = current->mm;
	if (flags & ~(MS_ASYNC | MS_INVALIDATE | MS_SYNC))
		return -EINVAL;
	if (offset_in_page(start))
		return -EINVAL;
	if ((flags & MS_ASYNC) && (flags & MS_SYNC))
		return -EINVAL;
	len = PAGE_ALIGN(len);
	unsigned long end = start + len;
	if (end < start)
		return -ENOMEM;
	if (end == start)
		return 0;
	down_read(&mm->mmap_sem);
	long error = 0, unmapped_error = 0;
	struct vm_area_struct *area = find_vma(mm, start);
	for (;;) {
		if (!area) {
			error = -ENOMEM;
			break;
		}
		if (start < area->vm_start) {
			start = area->vm_start;
			if (start >= end) {
				error = -ENOMEM;
				break;
			}
			unmapped_error = -ENOMEM;
		}
		if ((flags & MS_INVALIDATE) && (area->vm_flags & VM_LOCKED)) {
			error = -EBUSY;
			break;
		}
		// Anonymous memory has nothing to write back.
		start = area->vm_end;
		if (start >= end)
			break;
		area = area->vm_next_area;
	}
	up_read(&mm->mmap_sem);
	return error ? error : unmapped_error;
}

}
