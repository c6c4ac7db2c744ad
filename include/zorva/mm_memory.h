// Process memory services: the mapping system calls and their kernel
// entries (mmap, munmap, brk, mprotect, mremap, mlock), stack growth, the
// fault handler of the memory manager with its record and result bits,
// populating and pinning user pages, committed memory, resident-set
// counters, and the address-space records' lifetime.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/mm_types.h>

struct file;
struct page;
struct task_struct;

// Fault flags.
#define FAULT_FLAG_WRITE 0x01
#define FAULT_FLAG_MKWRITE 0x02
#define FAULT_FLAG_ALLOW_RETRY 0x04
#define FAULT_FLAG_RETRY_NOWAIT 0x08
#define FAULT_FLAG_KILLABLE 0x10
#define FAULT_FLAG_TRIED 0x20
#define FAULT_FLAG_USER 0x40
#define FAULT_FLAG_REMOTE 0x80
#define FAULT_FLAG_INSTRUCTION 0x100

// Fault results.
#define VM_FAULT_OOM 0x0001
#define VM_FAULT_SIGBUS 0x0002
#define VM_FAULT_MAJOR 0x0004
#define VM_FAULT_WRITE 0x0008
#define VM_FAULT_HWPOISON 0x0010
#define VM_FAULT_HWPOISON_LARGE 0x0020
#define VM_FAULT_SIGSEGV 0x0040
#define VM_FAULT_NOPAGE 0x0100
#define VM_FAULT_LOCKED 0x0200
#define VM_FAULT_RETRY 0x0400
#define VM_FAULT_FALLBACK 0x0800
#define VM_FAULT_DONE_COW 0x1000
#define VM_FAULT_ERROR 0x0873

// One fault, handed to an area's fault operations.
struct fault_context {
	struct vm_area_struct *area;
	unsigned int flags;
	gfp_t gfp_mask;
	unsigned long pgoff;
	unsigned long address;
	u64 *pmd;
	u64 *pud;
	u64 orig_pte;
	struct page *cow_page;
	struct mem_cgroup *memcg;
	struct page *page;
	u64 *pte;
	spinlock_t *ptl;
	struct page *prealloc_pte;
};

// Lookup flags of get_user_pages.
#define FOLL_WRITE 0x01
#define FOLL_TOUCH 0x02
#define FOLL_GET 0x04
#define FOLL_FORCE 0x10
#define FOLL_MLOCK 0x1000
#define FOLL_POPULATE 0x40
#define FOLL_MARK_ACCESSED 0x4000

__BEGIN_C
// ---- Mapping (mm/mmap.cpp) ----
unsigned long mmap_do_map(struct file *file, unsigned long addr, unsigned long len,
                          unsigned long prot, unsigned long flags, unsigned long extra_flags,
                          unsigned long pgoff, unsigned long *populate, void *uf);
unsigned long mmap_region_map(struct file *file, unsigned long addr, unsigned long len,
                              unsigned long vm_flags, unsigned long pgoff, void *uf);
unsigned long vm_mmap_locked(struct file *file, unsigned long addr, unsigned long len,
                             unsigned long prot, unsigned long flags, unsigned long pgoff);
int mmap_unmap_range(struct mm_struct *mm, unsigned long start, size_t len, void *uf);
int vm_munmap(unsigned long start, size_t len);
long sys_munmap(unsigned long addr, unsigned long len);
long sys_brk(unsigned long brk);
int vm_brk_flags(unsigned long addr, unsigned long len, unsigned long flags);
int vm_brk(unsigned long addr, unsigned long len);
long sys_remap_file_pages(unsigned long start, unsigned long size, unsigned long prot,
                          unsigned long pgoff, unsigned long flags);
int stack_expand(struct vm_area_struct *area, unsigned long addr);
int stack_expand_down(struct vm_area_struct *area, unsigned long addr);
struct vm_area_struct *find_extend_vma(struct mm_struct *mm, unsigned long addr);
bool mm_may_expand(struct mm_struct *mm, unsigned long flags, unsigned long pages);
void mm_count_area_pages(struct mm_struct *mm, unsigned long flags, long pages);
void address_space_teardown(struct mm_struct *mm);

// ---- Protection, moves, locking ----
long sys_mprotect(unsigned long start, size_t len, unsigned long prot);
long sys_mremap(unsigned long addr, unsigned long old_len, unsigned long new_len,
                unsigned long flags, unsigned long new_addr);
long sys_msync(unsigned long start, size_t len, int flags);
bool can_do_mlock(void);
long sys_mlock(unsigned long start, size_t len);
long sys_mlock2(unsigned long start, size_t len, int flags);
long sys_munlock(unsigned long start, size_t len);
long sys_mlockall(int flags);
long sys_munlockall(void);
void munlock_area_range(struct vm_area_struct *area, unsigned long start, unsigned long end);

// ---- Faults (mm/memory.cpp, mm/fault_anon.cpp) ----
int handle_mm_fault(struct vm_area_struct *area, unsigned long address, unsigned int flags);
int fault_walk_and_dispatch(struct vm_area_struct *area, unsigned long address, unsigned int flags);
int fault_anonymous(struct fault_context *fc);
int fault_write_protect(struct fault_context *fc);
void rss_counter_add_fast(struct mm_struct *mm, int kind, long delta);
void rss_sync(struct mm_struct *mm);
unsigned long mm_rss_pages(struct mm_struct *mm);
void mm_hiwater_rss_update(struct mm_struct *mm);

// ---- Populating and pinning (mm/gup.cpp) ----
long gup_pin_range(struct task_struct *task, struct mm_struct *mm, unsigned long start,
                   unsigned long nr_pages, unsigned int foll_flags, struct page **pages,
                   struct vm_area_struct **areas, int *locked);
long get_user_pages(unsigned long start, unsigned long nr_pages, unsigned int foll_flags,
                    struct page **pages, struct vm_area_struct **areas);
long get_user_pages_unlocked(unsigned long start, unsigned long nr_pages, struct page **pages,
                             unsigned int foll_flags);
// Pins what is mapped already, without faulting; the number pinned.
int __get_user_pages_fast(unsigned long start, int nr_pages, int write, struct page **pages);
int fixup_user_fault(struct task_struct *task, struct mm_struct *mm, unsigned long address,
                     unsigned int fault_flags, bool *unlocked);
long populate_area_range(struct vm_area_struct *area, unsigned long start, unsigned long end,
                         int *locked);
int mm_populate_range(unsigned long start, unsigned long len, int ignore_errors);

// ---- Committed memory (mm/util.cpp) ----
extern atomic_long_t committed_pages;
// Charges pages to the committed-memory count under the overcommit policy;
// 0 or -ENOMEM.
int vm_commit_charge(unsigned long pages);
void vm_commit_uncharge(unsigned long pages);

// ---- MMU notifiers (mm/mmu_notifier.cpp) ----
void mmu_notifier_release(struct mm_struct *mm);

// ---- Address-space records (kernel/mm_record.cpp) ----
struct mm_struct *mm_alloc_blank(void);
struct mm_struct *mm_init_record(struct mm_struct *mm, struct task_struct *owner,
                                 struct user_namespace *user_ns);
void mm_user_get(struct mm_struct *mm);
void mm_record_get(struct mm_struct *mm);
void mm_record_put(struct mm_struct *mm);
void __mmdrop(struct mm_struct *mm);
struct mm_struct *get_task_mm(struct task_struct *task);
// A copy of the address space (fork without CF_VM), or none.
struct mm_struct *mm_duplicate(struct task_struct *owner, struct mm_struct *old);
void vm_area_cache_setup(void);
void mm_caches_setup(void);
__END_C

__BEGIN_C
// A kernel thread borrows a user address space (which the caller holds a
// user reference on) and gives it back.
void use_mm(struct mm_struct *mm);
void unuse_mm(struct mm_struct *mm);
__END_C
