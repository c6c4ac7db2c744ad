// Mapping and unmapping regions: mmap and its checks, the mapping of a
// checked range (merged with a neighbour or a new area), munmap with the
// splits at its ends, the program break, the growth of stack areas below
// their start with the guard gap, the limits on address-space growth and
// the per-class page counters, the two layouts' free-range searches, and
// the teardown of every area when the last user goes.
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/printk.h>
#include <zorva/sched.h>
#include <zorva/signal.h>
#include <zorva/capability.h>
#include <zorva/resource.h>
#include <zorva/rwsem.h>
#include <zorva/spinlock.h>
#include <zorva/mm.h>
#include <zorva/swap.h>
#include <zorva/rmap.h>
#include <zorva/file.h>
#include <zorva/kstrtox.h>
#include <zorva/mm_area.h>
#include <zorva/mm_pgtable.h>
#include <zorva/mm_memory.h>
#include <asm/exception.h>

namespace {

bool ignore_rlimit_data;

inline bool is_exec_mapping(unsigned long flags)
{
	return (flags & (VM_WRITE | VM_EXEC | VM_GROWSDOWN)) == VM_EXEC;
}
inline bool is_stack_mapping(unsigned long flags) { return flags & VM_GROWSDOWN; }
inline bool is_data_mapping(unsigned long flags)
{
	return (flags & (VM_WRITE | VM_SHARED | VM_GROWSDOWN)) == VM_WRITE;
}

inline bool accountable_mapping(unsigned long flags)
{
	return (flags & (VM_NORESERVE | VM_SHARED | VM_WRITE)) == VM_WRITE;
}

inline unsigned long rlimit_pages(unsigned int resource)
{
	unsigned long limit = task_rlimit(current, resource);
	return limit == RLIM_INFINITY ? ~0UL : limit >> PAGE_SHIFT;
}

bool mlock_limit_ok(struct mm_struct *mm, unsigned long flags, unsigned long len)
{
	if (!(flags & VM_LOCKED))
		return true;
	unsigned long locked = (len >> PAGE_SHIFT) + mm->vm_lck_pages;
	return locked <= rlimit_pages(RLIMIT_LOCKED_MEMORY) || capable(CAP_IPC_LOCK);
}

// The pages of existing areas inside [addr, end).
unsigned long count_overlap_pages(struct mm_struct *mm, unsigned long addr, unsigned long end)
{
	unsigned long pages = 0;
	for (struct vm_area_struct *area = find_vma(mm, addr); area && area->vm_start < end;
	     area = area->vm_next_area)
		pages += (min(end, area->vm_end) - max(addr, area->vm_start)) >> PAGE_SHIFT;
	return pages;
}

unsigned long stack_guard_pages_setting(char *arg)
{
	unsigned long pages;
	if (kstrtoul(arg, 10, &pages))
		return 0;
	stack_guard_gap = pages << PAGE_SHIFT;
	return 1;
}

} // namespace

extern "C" {

int mmap_rnd_bits = 14;
int sysctl_legacy_va_layout;
unsigned long stack_guard_gap = 256UL << PAGE_SHIFT;

int stack_guard_gap_setup(char *arg) { return (int)stack_guard_pages_setting(arg); }
__setup("stack_guard_gap=", stack_guard_gap_setup);

bool mm_may_expand(struct mm_struct *mm, unsigned long flags, unsigned long pages)
{
	if (mm->vm_size_pages + pages > rlimit_pages(RLIMIT_ADDRESS_SPACE))
		return false;
	if (is_data_mapping(flags) && mm->vm_data_pages + pages > rlimit_pages(RLIMIT_DATA_SIZE)) {
		if (rlimit_pages(RLIMIT_DATA_SIZE) == 0 &&
		    mm->vm_data_pages + pages <= task_rlimit_max(current, RLIMIT_DATA_SIZE) >> PAGE_SHIFT)
			return true;
		if (ignore_rlimit_data)
			return true;
		printk_once(KERN_WARNING
		            "mmap: %s (%d): VmData %lu exceed data ulimit %lu. Update limits or use boot option ignore_rlimit_data.\n",
		            current->comm, current->pid, (mm->vm_data_pages + pages) << PAGE_SHIFT,
		            task_rlimit(current, RLIMIT_DATA_SIZE));
		return false;
	}
	return true;
}

void mm_count_area_pages(struct mm_struct *mm, unsigned long flags, long pages)
{
	mm->vm_size_pages += pages;
	if (is_exec_mapping(flags))
		mm->vm_exe_pages += pages;
	else if (is_stack_mapping(flags))
		mm->vm_stk_pages += pages;
	else if (is_data_mapping(flags))
		mm->vm_data_pages += pages;
}

// ---- The free-range searches of the two layouts ----

namespace {

bool hint_fits(struct mm_struct *mm, unsigned long addr, unsigned long len)
{
	if (!addr)
		return false;
	addr = PAGE_ALIGN(addr);
	struct vm_area_struct *prev;
	struct vm_area_struct *area = find_vma_with_prev(mm, addr, &prev);
	return USER_ADDR_LIMIT - len >= addr && addr >= mmap_min_addr &&
	       (!area || addr + len <= vma_lowered_start(area)) && (!prev || addr >= prev->vm_end);
}

} // namespace

unsigned long mmap_get_area_bottom_up(struct file *file, unsigned long addr, unsigned long len,
                                      unsigned long pgoff, unsigned long flags)
{
	struct mm_struct *mm = current->mm;
	if (len > USER_ADDR_LIMIT - mmap_min_addr)
		return -ENOMEM;
	if (flags & MAP_FIXED)
		return addr;
	if (hint_fits(mm, addr, len))
		return PAGE_ALIGN(addr);
	struct free_area_request req = {false, len, mm->map_base, USER_ADDR_LIMIT, 0, 0};
	return mmap_search(mm, &req);
}

unsigned long mmap_get_area_top_down(struct file *file, unsigned long addr, unsigned long len,
                                     unsigned long pgoff, unsigned long flags)
{
	struct mm_struct *mm = current->mm;
	if (len > USER_ADDR_LIMIT - mmap_min_addr)
		return -ENOMEM;
	if (flags & MAP_FIXED)
		return addr;
	if (hint_fits(mm, addr, len))
		return PAGE_ALIGN(addr);
	struct free_area_request req = {true, len, max(PAGE_SIZE, mmap_min_addr), mm->map_base, 0, 0};
	unsigned long result = mmap_search(mm, &req);
	// No room below the base: bottom-up from a quarter of the range.
	if (offset_in_page(result)) {
		struct free_area_request up = {false, len, USER_ADDR_LIMIT / 4, USER_ADDR_LIMIT, 0, 0};
		result = mmap_search(mm, &up);
	}
	return result;
}

// ---- Unmapping ----

namespace {

// Unmaps the pages of the detached run and frees its tables between the
// neighbours that stay.
void mmap_unmap_region(struct mm_struct *mm, struct vm_area_struct *run, struct vm_area_struct *prev,
                       struct vm_area_struct *next, unsigned long start, unsigned long end)
{
	struct mmu_gather tlb;
	lru_add_drain();
	tlb_gather_mmu(&tlb, mm, start, end);
	mm_hiwater_rss_update(mm);
	unmap_areas(&tlb, run, start, end);
	free_pgtables(&tlb, run, prev ? prev->vm_end : 0, next ? next->vm_start : 0);
	tlb_finish_mmu(&tlb, start, end);
}

} // namespace

int mmap_unmap_range(struct mm_struct *mm, unsigned long start, size_t len, void *uf)
{
	if (offset_in_page(start) || start > USER_ADDR_LIMIT || len > USER_ADDR_LIMIT - start)
		return -EINVAL;
	len = PAGE_ALIGN(len);
	if (len == 0)
		return -EINVAL;
	unsigned long end = start + len;

	struct vm_area_struct *area = find_vma(mm, start);
	if (!area || area->vm_start >= end)
		return 0;

	if (start > area->vm_start) {
		if (end < area->vm_end && mm->area_count >= max_map_count)
			return -ENOMEM;
		int err = vma_split_at(mm, area, start, 0);
		if (err)
			return err;
		area = area->vm_next_area;
	}
	struct vm_area_struct *last = find_vma(mm, end);
	if (last && end > last->vm_start) {
		int err = vma_split_at(mm, last, end, 1);
		if (err)
			return err;
	}
	// The split below the end may have put a new record at the start.
	area = find_vma(mm, start);

	if (mm->vm_lck_pages) {
		for (struct vm_area_struct *a = area; a && a->vm_start < end; a = a->vm_next_area) {
			if (a->vm_flags & VM_LOCKED) {
				mm->vm_lck_pages -= vma_pages(a);
				munlock_area_range(a, a->vm_start, a->vm_end);
			}
		}
	}

	// Detach the run into a list of its own.
	struct vm_area_struct *prev = area->vm_prev_area;
	struct vm_area_struct *run = area, *tail = nullptr;
	for (struct vm_area_struct *a = area; a && a->vm_start < end;) {
		struct vm_area_struct *n = a->vm_next_area;
		vma_list_tree_unlink(mm, a);
		a->vm_prev_area = tail;
		if (tail)
			tail->vm_next_area = a;
		tail = a;
		a = n;
	}
	tail->vm_next_area = nullptr;
	struct vm_area_struct *next = prev ? prev->vm_next_area : mm->area_list;

	mmap_unmap_region(mm, run, prev, next, start, end);

	if (mm->vm_size_pages > mm->vm_peak_pages)
		mm->vm_peak_pages = mm->vm_size_pages;
	unsigned long charged = 0;
	for (struct vm_area_struct *a = run; a;) {
		mm_count_area_pages(mm, a->vm_flags, -(long)vma_pages(a));
		if (a->vm_flags & VM_ACCOUNT)
			charged += vma_pages(a);
		a = vma_remove(a);
	}
	vm_commit_uncharge(charged);
	return 0;
}

int vm_munmap(unsigned long start, size_t len)
{
	struct mm_struct *mm = current->mm;
	if (down_write_killable(&mm->mmap_sem))
		return -EINTR;
	int ret = mmap_unmap_range(mm, start, len, nullptr);
	up_write(&mm->mmap_sem);
	return ret;
}

long sys_munmap(unsigned long addr, unsigned long len)
{
	return vm_munmap(addr, len);
}

// ---- Mapping ----

unsigned long mmap_region_map(struct file *file, unsigned long addr, unsigned long len,
                              unsigned long vm_flags, unsigned long pgoff, void *uf)
{
	struct mm_struct *mm = current->mm;
	unsigned long pages = len >> PAGE_SHIFT;

	if (!mm_may_expand(mm, vm_flags, pages)) {
		unsigned long overlap = count_overlap_pages(mm, addr, addr + len);
		if (!mm_may_expand(mm, vm_flags, pages - overlap))
			return -ENOMEM;
	}

	struct vm_area_struct *prev;
	struct rb_tree_node **link, *parent;
	while (vma_find_links(mm, addr, addr + len, &prev, &link, &parent)) {
		if (mmap_unmap_range(mm, addr, len, uf))
			return -ENOMEM;
	}

	unsigned long charged = 0;
	if (!file && accountable_mapping(vm_flags)) {
		charged = pages;
		if (vm_commit_charge(charged))
			return -ENOMEM;
		vm_flags |= VM_ACCOUNT;
	}

	struct vm_area_struct *area =
	    vma_try_merge(mm, prev, addr, addr + len, vm_flags, nullptr, file, pgoff, nullptr, nullptr);
	if (!area) {
		area = vma_alloc(mm);
		if (!area) {
			vm_commit_uncharge(charged);
			return -ENOMEM;
		}
		area->vm_start = addr;
		area->vm_end = addr + len;
		area->vm_flags = vm_flags;
		area->vm_prot = vm_get_page_prot(vm_flags);
		area->vm_page_offset = pgoff;
		if (file) {
			// No file type maps yet: a file has no mmap operation.
			vma_free(area);
			vm_commit_uncharge(charged);
			return -ENODEV;
		}
		if (vm_flags & VM_SHARED) {
			// Shared anonymous memory: the pages stay with the area and
			// are shared with the children of fork.
			area->vm_page_offset = 0;
		}
		vma_link_into(mm, area, prev, link, parent);
	}

	mm_count_area_pages(mm, vm_flags, pages);
	if (vm_flags & VM_LOCKED) {
		if ((vm_flags & VM_SPECIAL) || (vm_flags & VM_HUGETLB))
			area->vm_flags &= VM_LOCKED_CLEAR_MASK;
		else
			mm->vm_lck_pages += pages;
	}
	vma_update_page_prot(area);
	return addr;
}

unsigned long mmap_do_map(struct file *file, unsigned long addr, unsigned long len,
                          unsigned long prot, unsigned long flags, unsigned long extra_flags,
                          unsigned long pgoff, unsigned long *populate, void *uf)
{
	struct mm_struct *mm = current->mm;
	*populate = 0;
	if (!len)
		return -EINVAL;
	if (!(flags & MAP_FIXED)) {
		addr &= PAGE_MASK;
		if (addr && addr < mmap_min_addr)
			addr = PAGE_ALIGN(mmap_min_addr);
	}
	len = PAGE_ALIGN(len);
	if (!len)
		return -ENOMEM;
	if (pgoff + (len >> PAGE_SHIFT) < pgoff)
		return -EOVERFLOW;
	if (mm->area_count > max_map_count)
		return -ENOMEM;

	addr = get_unmapped_area(file, addr, len, pgoff, flags);
	if (offset_in_page(addr))
		return addr;

	unsigned long vm_flags = (prot & (PROT_READ | PROT_WRITE | PROT_EXEC)) |
	                         (flags & (MAP_GROWSDOWN | MAP_DENYWRITE | MAP_LOCKED)) |
	                         mm->default_area_flags | VM_MAYREAD | VM_MAYWRITE | VM_MAYEXEC |
	                         extra_flags;
	if (flags & MAP_LOCKED)
		if (!can_do_mlock())
			return -EPERM;
	if (!mlock_limit_ok(mm, vm_flags, len))
		return -EAGAIN;

	if (file) {
		switch (flags & MAP_TYPE) {
		case MAP_SHARED:
		case MAP_PRIVATE:
			if (vm_flags & VM_GROWSDOWN)
				return -EINVAL;
			// No file type has an mmap operation yet.
			return -ENODEV;
		default:
			return -EINVAL;
		}
	} else {
		switch (flags & MAP_TYPE) {
		case MAP_SHARED:
			if (vm_flags & VM_GROWSDOWN)
				return -EINVAL;
			pgoff = 0;
			vm_flags |= VM_SHARED | VM_MAYSHARE;
			break;
		case MAP_PRIVATE:
			pgoff = addr >> PAGE_SHIFT;
			break;
		default:
			return -EINVAL;
		}
	}
	if ((flags & MAP_NORESERVE) && sysctl_overcommit_memory != OVERCOMMIT_NEVER)
		vm_flags |= VM_NORESERVE;

	addr = mmap_region_map(file, addr, len, vm_flags, pgoff, uf);
	if (!IS_ERR_VALUE(addr) &&
	    ((vm_flags & VM_LOCKED) || (flags & (MAP_POPULATE | MAP_NONBLOCK)) == MAP_POPULATE))
		*populate = len;
	return addr;
}

unsigned long vm_mmap_locked(struct file *file, unsigned long addr, unsigned long len,
                             unsigned long prot, unsigned long flags, unsigned long pgoff)
{
	struct mm_struct *mm = current->mm;
	unsigned long populate;
	if (down_write_killable(&mm->mmap_sem))
		return -EINTR;
	unsigned long ret = mmap_do_map(file, addr, len, prot, flags, 0, pgoff, &populate, nullptr);
	up_write(&mm->mmap_sem);
	if (populate)
		mm_populate_range(ret, populate, true);
	return ret;
}

long sys_mmap_pgoff(unsigned long addr, unsigned long len, unsigned long prot,
                    unsigned long flags, unsigned long fd, unsigned long pgoff)
{
	if (!current->mm)
		return -ENOMEM;
	if (!(flags & MAP_ANONYMOUS)) {
		// No descriptor refers to a file until the file table exists.
		return -EBADF;
	}
	if (flags & MAP_HUGETLB)
		return -EINVAL;
	flags &= ~(MAP_EXECUTABLE | MAP_DENYWRITE);
	return (long)vm_mmap_locked(nullptr, addr, len, prot, flags, pgoff);
}

long sys_remap_file_pages(unsigned long start, unsigned long size, unsigned long prot,
                          unsigned long pgoff, unsigned long flags)
{
	printk_once(KERN_WARNING
	            "mmap: %s (%d) uses deprecated remap_file_pages() syscall. See Documentation/vm/remap_file_pages.txt.\n",
	            current->comm, current->pid);
	if (prot)
		return -EINVAL;
	start &= PAGE_MASK;
	size &= PAGE_MASK;
	if (start + size <= start || pgoff + (size >> PAGE_SHIFT) < pgoff)
		return -EINVAL;
	struct mm_struct *mm = current->mm;
	if (down_write_killable(&mm->mmap_sem))
		return -EINTR;
	struct vm_area_struct *area = find_vma(mm, start);
	long ret = -EINVAL;
	// Only shared file areas can be remapped, and no file maps yet.
	if (area && (area->vm_flags & VM_SHARED) && area->vm_start <= start && area->vm_backing_file)
		ret = -EINVAL;
	up_write(&mm->mmap_sem);
	return ret;
}

// ---- The program break ----

int brk_extend(unsigned long addr, unsigned long len, unsigned long flags)
{
	struct mm_struct *mm = current->mm;
	unsigned long aligned = PAGE_ALIGN(len);
	if (aligned < len)
		return -ENOMEM;
	len = aligned;
	if (!len)
		return 0;
	if (flags & ~VM_EXEC)
		return -EINVAL;
	flags |= VM_READ | VM_WRITE | VM_MAYREAD | VM_MAYWRITE | VM_MAYEXEC | VM_ACCOUNT |
	         mm->default_area_flags;

	unsigned long err = get_unmapped_area(nullptr, addr, len, 0, MAP_FIXED);
	if (offset_in_page(err))
		return (int)err;
	if (!mlock_limit_ok(mm, mm->default_area_flags, len))
		return -EAGAIN;

	struct vm_area_struct *prev;
	struct rb_tree_node **link, *parent;
	while (vma_find_links(mm, addr, addr + len, &prev, &link, &parent)) {
		if (mmap_unmap_range(mm, addr, len, nullptr))
			return -ENOMEM;
	}
	if (!mm_may_expand(mm, flags, len >> PAGE_SHIFT))
		return -ENOMEM;
	if (mm->area_count > max_map_count)
		return -ENOMEM;
	if (vm_commit_charge(len >> PAGE_SHIFT))
		return -ENOMEM;

	struct vm_area_struct *area = vma_try_merge(mm, prev, addr, addr + len, flags, nullptr,
	                                            nullptr, addr >> PAGE_SHIFT, nullptr, nullptr);
	if (!area) {
		area = vma_alloc(mm);
		if (!area) {
			vm_commit_uncharge(len >> PAGE_SHIFT);
			return -ENOMEM;
		}
		area->vm_start = addr;
		area->vm_end = addr + len;
		area->vm_page_offset = addr >> PAGE_SHIFT;
		area->vm_flags = flags;
		area->vm_prot = vm_get_page_prot(flags);
		vma_link_into(mm, area, prev, link, parent);
	}
	mm->vm_size_pages += len >> PAGE_SHIFT;
	mm->vm_data_pages += len >> PAGE_SHIFT;
	if (flags & VM_LOCKED)
		mm->vm_lck_pages += len >> PAGE_SHIFT;
	return 0;
}

int vm_brk_flags(unsigned long addr, unsigned long len, unsigned long flags)
{
	struct mm_struct *mm = current->mm;
	if (down_write_killable(&mm->mmap_sem))
		return -EINTR;
	int ret = brk_extend(addr, len, flags);
	bool populate = mm->default_area_flags & VM_LOCKED;
	up_write(&mm->mmap_sem);
	if (populate && !ret)
		mm_populate_range(addr, len, true);
	return ret;
}

int vm_brk(unsigned long addr, unsigned long len) { return vm_brk_flags(addr, len, 0); }

long sys_brk(unsigned long brk)
{
	struct mm_struct *mm = current->mm;
	if (!mm)
		return 0;
	if (down_write_killable(&mm->mmap_sem))
		return -EINTR;
	unsigned long retval;
	bool populate = false;
	if (brk < mm->brk_start)
		goto out;
	if (task_rlimit(current, RLIMIT_DATA_SIZE) != RLIM_INFINITY &&
	    (brk - mm->brk_start) + (mm->end_data - mm->start_data) >
	        task_rlimit(current, RLIMIT_DATA_SIZE))
		goto out;
	{
		unsigned long newbrk = PAGE_ALIGN(brk), oldbrk = PAGE_ALIGN(mm->brk_current);
		if (oldbrk == newbrk) {
			mm->brk_current = brk;
			goto set;
		}
		if (brk <= mm->brk_current) {
			if (!mmap_unmap_range(mm, newbrk, oldbrk - newbrk, nullptr)) {
				mm->brk_current = brk;
				goto set;
			}
			goto out;
		}
		struct vm_area_struct *next = find_vma(mm, oldbrk);
		if (next && newbrk + PAGE_SIZE > vma_lowered_start(next))
			goto out;
		if (brk_extend(oldbrk, newbrk - oldbrk, 0) < 0)
			goto out;
		mm->brk_current = brk;
		populate = mm->default_area_flags & VM_LOCKED;
		if (populate) {
			up_write(&mm->mmap_sem);
			mm_populate_range(oldbrk, newbrk - oldbrk, true);
			return (long)brk;
		}
	}
set:
	retval = mm->brk_current;
	up_write(&mm->mmap_sem);
	return (long)retval;
out:
	retval = mm->brk_current;
	up_write(&mm->mmap_sem);
	return (long)retval;
}

// ---- Stacks ----

int stack_expand_down(struct vm_area_struct *area, unsigned long addr)
{
	struct mm_struct *mm = area->vm_owner;
	addr &= PAGE_MASK;
	if (addr < mmap_min_addr)
		return -EPERM;
	struct vm_area_struct *prev = area->vm_prev_area;
	if (prev && !(prev->vm_flags & VM_GROWSDOWN) && (prev->vm_flags & (VM_READ | VM_WRITE | VM_EXEC)) &&
	    (addr < prev->vm_end || addr - prev->vm_end < stack_guard_gap))
		return -ENOMEM;
	if (anon_vma_ensure(area))
		return -ENOMEM;

	int err = 0;
	spin_lock(&mm->page_table_lock);
	if (addr < area->vm_start) {
		unsigned long grow = (area->vm_start - addr) >> PAGE_SHIFT;
		if (grow > area->vm_page_offset || !mm_may_expand(mm, area->vm_flags, grow) ||
		    area->vm_end - addr > task_rlimit(current, RLIMIT_STACK_SIZE) ||
		    ((area->vm_flags & VM_LOCKED) && mm->vm_lck_pages + grow >
		                                         rlimit_pages(RLIMIT_LOCKED_MEMORY) &&
		     !capable(CAP_IPC_LOCK)) ||
		    vm_commit_charge((area->vm_flags & VM_ACCOUNT) ? grow : 0)) {
			err = -ENOMEM;
		} else {
			if (area->vm_flags & VM_LOCKED)
				mm->vm_lck_pages += grow;
			mm_count_area_pages(mm, area->vm_flags, (long)grow);
			area->vm_start = addr;
			area->vm_page_offset -= grow;
			vma_gap_update(area);
		}
	}
	spin_unlock(&mm->page_table_lock);
	return err;
}

int stack_expand(struct vm_area_struct *area, unsigned long addr)
{
	return stack_expand_down(area, addr);
}

struct vm_area_struct *find_extend_vma(struct mm_struct *mm, unsigned long addr)
{
	addr &= PAGE_MASK;
	struct vm_area_struct *area = find_vma(mm, addr);
	if (!area)
		return nullptr;
	if (area->vm_start <= addr)
		return area;
	if (!(area->vm_flags & VM_GROWSDOWN))
		return nullptr;
	unsigned long start = area->vm_start;
	if (stack_expand(area, addr))
		return nullptr;
	if (area->vm_flags & VM_LOCKED)
		populate_area_range(area, addr, start, nullptr);
	return area;
}

// ---- Teardown ----

void address_space_teardown(struct mm_struct *mm)
{
	mmu_notifier_release(mm);
	if (mm->vm_lck_pages) {
		for (struct vm_area_struct *a = mm->area_list; a; a = a->vm_next_area)
			if (a->vm_flags & VM_LOCKED)
				munlock_area_range(a, a->vm_start, a->vm_end);
	}
	struct vm_area_struct *area = mm->area_list;
	if (!area)
		return;
	struct mmu_gather tlb;
	lru_add_drain();
	tlb_gather_mmu(&tlb, mm, 0, -1);
	unmap_areas(&tlb, area, 0, -1UL);
	free_pgtables(&tlb, area, 0, 0);
	tlb_finish_mmu(&tlb, 0, -1);

	unsigned long charged = 0;
	while (area) {
		if (area->vm_flags & VM_ACCOUNT)
			charged += vma_pages(area);
		area = vma_remove(area);
	}
	mm->area_list = nullptr;
	mm->area_tree = RB_ROOT;
	mm->area_count = 0;
	mm->highest_area_end = 0;
	vm_commit_uncharge(charged);
}

}
