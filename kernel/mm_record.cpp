// Address-space records: allocation and initialisation, the copy made at
// fork (shared with CF_VM, else duplicated area by area with copy-on-write
// page tables), the user and record reference counts with their release
// paths, and the per-task release step at exit (robust futexes, the child
// thread-id word, the vfork completion).
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/printk.h>
#include <zorva/err.h>
#include <zorva/cred.h>
#include <zorva/mempolicy.h>
#include <zorva/task.h>
#include <zorva/sched.h>
#include <zorva/rmap.h>
#include <zorva/mmu_notifier.h>
#include <zorva/mm_area.h>
#include <zorva/mm_pgtable.h>
#include <zorva/mm_memory.h>
#include <asm/pgtable.h>
#include <zorva/memory_model.h>
#include <asm/tlbflush.h>
#include <zorva/mm_types.h>
#include <zorva/sched.h>
#include <zorva/signal.h>
#include <zorva/futex.h>
#include <zorva/uprobes.h>
#include <zorva/completion.h>
#include <zorva/spinlock.h>
#include <zorva/uaccess.h>
#include <zorva/errno.h>

extern "C" {

// The core-dump filter of address spaces that inherit none (bits 2-10 of
// the address-space flags): anonymous private and shared memory, ELF headers
// and private huge pages.
unsigned long default_dump_filter = 0xcc;

void mm_release_for_exit(struct task_struct *task, struct mm_struct *mm)
{
	if (unlikely(task->robust_list)) {
		futex_robust_list_exit(task);
		task->robust_list = nullptr;
	}
	if (unlikely(!list_empty(&task->pi_state_list)))
		futex_pi_state_exit(task);
	uprobes_task_free(task);

	if (task->clear_child_tid) {
		// Only a task that shares its address space has someone to tell,
		// and not while the group dumps core.
		if (!(task->signal->group_flags & SG_GROUP_COREDUMP) && mm && mm_user_count(mm) > 1) {
			u32 zero = 0;
			if (!copy_to_user(task->clear_child_tid, &zero, sizeof(zero)))
				futex_op((u32 __user *)task->clear_child_tid, FUTEX_WAKE, 1, nullptr, nullptr, 0);
		}
		task->clear_child_tid = nullptr;
	}

	task_lock(task);
	struct completion *vfork = task->vfork_done;
	if (vfork) {
		task->vfork_done = nullptr;
		complete(vfork);
	}
	task_unlock(task);
}

namespace {

struct kmem_cache *mm_cachep;

// The area walk of a fork: copies every area of old into mm, with its
// anonymous chains and page tables. The old address space's lock is held
// for writing throughout.
int duplicate_areas(struct mm_struct *mm, struct mm_struct *old)
{
	if (down_write_killable(&old->mmap_sem))
		return -EINTR;
	down_write_nested(&mm->mmap_sem, SINGLE_DEPTH_NESTING);
	mm->vm_size_pages = old->vm_size_pages;
	mm->vm_data_pages = old->vm_data_pages;
	mm->vm_exe_pages = old->vm_exe_pages;
	mm->vm_stk_pages = old->vm_stk_pages;

	int err = 0;
	struct vm_area_struct *prev = nullptr;
	for (struct vm_area_struct *src = old->area_list; src; src = src->vm_next_area) {
		if (src->vm_flags & VM_DONTCOPY) {
			mm_count_area_pages(mm, src->vm_flags, -(long)vma_pages(src));
			continue;
		}
		unsigned long charge = 0;
		if (src->vm_flags & VM_ACCOUNT) {
			charge = vma_pages(src);
			if (vm_commit_charge(charge)) {
				err = -ENOMEM;
				break;
			}
		}
		struct vm_area_struct *area = vma_dup(src);
		struct mempolicy *pol = area ? mpol_dup(src->vm_mempolicy) : nullptr;
		if (!area || IS_ERR(pol)) {
			if (area)
				vma_free(area);
			vm_commit_uncharge(charge);
			err = -ENOMEM;
			break;
		}
		area->vm_mempolicy = pol;
		area->vm_owner = mm;
		area->vm_anon = nullptr;
		int anon_err = (src->vm_flags & VM_WIPEONFORK) ? 0 : anon_vma_fork(area, src);
		if (anon_err) {
			mpol_release(pol);
			vma_free(area);
			vm_commit_uncharge(charge);
			err = -ENOMEM;
			break;
		}
		area->vm_flags &= VM_LOCKED_CLEAR_MASK;

		// In address order: always the rightmost place.
		struct rb_tree_node **link = &mm->area_tree.node, *parent = nullptr;
		while (*link) {
			parent = *link;
			link = &parent->right;
		}
		vma_link_into(mm, area, prev, link, parent);
		prev = area;

		if (!(src->vm_flags & VM_WIPEONFORK))
			err = copy_page_range(mm, old, src);
		if (area->vm_area_ops && area->vm_area_ops->open)
			area->vm_area_ops->open(area);
		if (err)
			break;
	}
	up_write(&mm->mmap_sem);
	flush_tlb_mm(old);
	up_write(&old->mmap_sem);
	return err;
}

} // namespace

extern "C" {

void __init mm_caches_setup(void)
{
	mm_cachep = kmem_cache_create("mm_struct", sizeof(struct mm_struct), 64,
	                              SLAB_HWCACHE_ALIGN | SLAB_PANIC | SLAB_MEMCG_ACCOUNT, nullptr);
	vm_area_cache_setup();
	zero_pfn = PHYS_PFN(__pa_symbol(empty_zero_page));
}

struct mm_struct *mm_init_record(struct mm_struct *mm, struct task_struct *owner,
                                 struct user_namespace *user_ns)
{
	mm->area_list = nullptr;
	mm->area_tree = RB_ROOT;
	mm->area_cache_seq = 0;
	mm->highest_area_end = 0;
	atomic_set(&mm->user_count, 1);
	atomic_set(&mm->record_count, 1);
	init_rwsem(&mm->mmap_sem);
	INIT_LIST_HEAD(&mm->mmlist);
	spin_lock_init(&mm->page_table_lock);
	atomic_long_set(&mm->nr_ptes, 0);
	atomic_long_set(&mm->nr_pmds, 0);
	mm->area_count = 0;
	mm->vm_lck_pages = mm->vm_pin_pages = 0;
	for (int i = 0; i < NR_RSS_KINDS; i++)
		atomic_long_set(&mm->rss_stat[i], 0);
	memset(mm->cpu_bitmap, 0, sizeof(mm->cpu_bitmap));
	mm->owner = owner;
	mm->exe_file = nullptr;
	mm->mmu_notifier_mm = nullptr;
	atomic_set(&mm->tlb_flush_pending, 0);
	atomic_set(&mm->membarrier_state, 0);
	if (current->mm) {
		mm->flags = current->mm->flags & MMF_INIT_MASK;
		mm->default_area_flags = current->mm->default_area_flags & VM_NOHUGEPAGE;
	} else {
		mm->flags = default_dump_filter;
		mm->default_area_flags = 0;
	}
	mm->pgd = arm64_pgd_alloc(mm);
	if (!mm->pgd) {
		kmem_cache_free(mm_cachep, mm);
		return nullptr;
	}
	atomic64_set(&mm->context_id, 0);
	mm->user_ns = get_user_ns(user_ns);
	return mm;
}

struct mm_struct *mm_alloc_blank(void)
{
	auto *mm = (struct mm_struct *)kmem_cache_alloc(mm_cachep, GFP_KERNEL | __GFP_ZERO);
	if (!mm)
		return nullptr;
	return mm_init_record(mm, current, current_user_ns());
}

void mm_user_get(struct mm_struct *mm) { atomic_inc(&mm->user_count); }
void mm_record_get(struct mm_struct *mm) { atomic_inc(&mm->record_count); }

void __mmdrop(struct mm_struct *mm)
{
	BUG_ON(mm == &init_mm);
	arm64_pgd_free(mm, mm->pgd);
	mmu_notifier_mm_destroy(mm);
	for (int i = 0; i < NR_RSS_KINDS; i++) {
		long v = atomic_long_read(&mm->rss_stat[i]);
		if (v)
			printk(KERN_ALERT "BUG: Bad rss-counter state mm:%p idx:%d val:%ld\n", mm, i, v);
	}
	if (atomic_long_read(&mm->nr_ptes))
		printk(KERN_ALERT "BUG: non-zero nr_ptes on freeing mm: %ld\n",
		       atomic_long_read(&mm->nr_ptes));
	if (atomic_long_read(&mm->nr_pmds))
		printk(KERN_ALERT "BUG: non-zero nr_pmds on freeing mm: %ld\n",
		       atomic_long_read(&mm->nr_pmds));
	put_user_ns(mm->user_ns);
	kmem_cache_free(mm_cachep, mm);
}

void mm_record_put(struct mm_struct *mm)
{
	if (atomic_dec_and_test(&mm->record_count))
		__mmdrop(mm);
}

void mmgrab(struct mm_struct *mm) { mm_record_get(mm); }
void mmdrop(struct mm_struct *mm) { mm_record_put(mm); }

void mmput(struct mm_struct *mm)
{
	might_sleep();
	if (!atomic_dec_and_test(&mm->user_count))
		return;
	address_space_teardown(mm);
	mm->exe_file = nullptr;
	mm_record_put(mm);
}

int mm_user_count(struct mm_struct *mm) { return atomic_read(&mm->user_count); }

// The memory controller charges nobody else yet: the owner stays.
void mm_owner_update(struct mm_struct *mm) {}

struct mm_struct *get_task_mm(struct task_struct *task)
{
	task_lock(task);
	struct mm_struct *mm = task->mm;
	if (mm) {
		if (task->flags & TF_KTHREAD)
			mm = nullptr;
		else
			mm_user_get(mm);
	}
	task_unlock(task);
	return mm;
}

struct mm_struct *mm_duplicate(struct task_struct *owner, struct mm_struct *old)
{
	auto *mm = (struct mm_struct *)kmem_cache_alloc(mm_cachep, GFP_KERNEL);
	if (!mm)
		return nullptr;
	memcpy(mm, old, sizeof(*mm));
	if (!mm_init_record(mm, owner, old->user_ns))
		return nullptr;
	if (duplicate_areas(mm, old)) {
		mmput(mm);
		return nullptr;
	}
	mm->vm_hwm_pages = mm_rss_pages(mm);
	mm->vm_peak_pages = mm->vm_size_pages;
	return mm;
}

int mm_copy_for_fork(unsigned long clone_flags, struct task_struct *child)
{
	child->min_flt = child->maj_flt = 0;
	child->nr_voluntary_switches = child->nr_involuntary_switches = 0;
	child->mm = nullptr;
	child->active_mm = nullptr;
	struct mm_struct *old = current->mm;
	if (!old)
		return 0;
	struct mm_struct *mm;
	if (clone_flags & CF_VM) {
		mm_user_get(old);
		mm = old;
	} else {
		mm = mm_duplicate(child, old);
		if (!mm)
			return -ENOMEM;
	}
	child->mm = mm;
	child->active_mm = mm;
	return 0;
}

}
}
