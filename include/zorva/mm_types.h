// Address spaces.
#pragma once
#include <zorva/types.h>
#include <zorva/config.h>
#include <zorva/compiler.h>
#include <zorva/rwsem.h>
#include <zorva/atomic.h>
#include <zorva/rbtree.h>
#include <zorva/rcupdate.h>
#include <zorva/spinlock_types.h>

struct address_space;
struct mem_cgroup;
struct kmem_cache;

// The descriptor of one 64 KiB page frame: 64 bytes, one per frame in the
// memory map. The field order is fixed: other users overlay some fields.
struct page {
	// Page flags in bits 0-23, the last-CPU/PID field in bits 36-55, the
	// zone index in bits 56-57 and the node number in bits 58-63.
	unsigned long flags;
	// The owner: an address space, an anonymous mapping (bit 0 set) or a
	// movable non-LRU owner (low bits 2); empty when free.
	struct address_space *mapping;
	union {
		// Page-cache offset for owners; the migrate type while on a per-CPU
		// list; after allocation 0, or all ones for a page from the reserves.
		unsigned long index;
		// A slab's first free object. With the counters it forms the
		// 16-byte aligned pair that changes in one compare-and-swap.
		void *slab_free_head;
	};
	union {
		struct {
			// -1 when unmapped; PAGE_BUDDY_MAPCOUNT_VALUE on a free block
			// head.
			atomic_t _mapcount;
			// References; 0 while free.
			atomic_t _refcount;
		};
		// A slab's objects in use, capacity and CPU ownership in the low
		// half (the map count's place); the reference count above.
		unsigned long slab_counters;
	};
	union {
		// Free lists, per-CPU lists, LRU lists and a slab's node list.
		struct list_head lru;
		// Tail pages of a compound page: the head's address with bit 0 set.
		// The first tail page also carries the compound destructor, order
		// and map count.
		struct {
			unsigned long compound_head;
			unsigned char compound_dtor;
			unsigned char compound_order;
			atomic_t compound_mapcount;
		};
		// A slab on a CPU's partial list: the next slab, and the slabs and
		// free objects of the list from this one on.
		struct {
			struct page *slab_next_partial;
			unsigned int slab_partial_pages;
			unsigned int slab_partial_objects;
		};
		// A slab whose pages are freed after an RCU grace period.
		struct rcu_head slab_rcu_head;
	};
	union {
		// The page's private word ("private" is a C++ keyword): on a free
		// block head its order, else 0 for the page allocator.
		unsigned long private_;
		// The cache a slab belongs to.
		struct kmem_cache *slab_owner;
	};
	struct mem_cgroup *mem_cgroup;
};
static_assert(sizeof(struct page) == 64, "the memory map holds 64-byte descriptors");
static_assert(__builtin_offsetof(struct page, slab_free_head) % 16 == 0 &&
                  __builtin_offsetof(struct page, slab_counters) ==
                      __builtin_offsetof(struct page, slab_free_head) + 8,
              "a slab's free head and counters form one 16-byte aligned pair");

struct file;
struct vm_area_struct;
struct anon_vma;
struct mempolicy;
struct user_namespace;
struct mmu_notifier_mm;
struct task_struct;

// Resident-set counter kinds (`rss_stat`).
enum {
	rss_file_pages = 0,
	rss_anon_pages = 1,
	rss_swap_entries = 2,
	rss_shmem_pages = 3,
	NR_RSS_KINDS = 4,
};

// One process address space: its areas (a list and a gap-augmented tree in
// address order), its page tables, its counters and its two reference
// counts (users of the mappings, and references to the record itself).
struct mm_struct {
	struct vm_area_struct *area_list;
	struct rb_tree_root area_tree;
	// Bumped whenever areas are removed (per-thread lookup caches).
	u64 area_cache_seq;
	// The free-range search of the layout (bottom-up or top-down, chosen by
	// the architecture's mmap layout) and where it starts.
	unsigned long (*find_free_area)(struct file *file, unsigned long addr, unsigned long len,
	                                unsigned long pgoff, unsigned long flags);
	unsigned long map_base;
	// End of the last area, 0 when none.
	unsigned long highest_area_end;
	u64 *pgd;
	atomic_t user_count;
	atomic_t record_count;
	atomic_long_t nr_ptes;
	atomic_long_t nr_pmds;
	int area_count;
	// Serialises the installation of new page tables.
	spinlock_t page_table_lock;
	// Guards the mappings; taken for reading by lookups and faults.
	struct rw_semaphore mmap_sem;
	struct list_head mmlist;
	unsigned long vm_hwm_pages, vm_peak_pages;
	unsigned long vm_size_pages, vm_lck_pages, vm_pin_pages, vm_data_pages, vm_exe_pages,
	    vm_stk_pages;
	unsigned long default_area_flags;
	atomic_long_t rss_stat[NR_RSS_KINDS];
	unsigned long start_code, end_code, start_data, end_data;
	// The program break: where it started and where it is now.
	unsigned long brk_start, brk_current;
	unsigned long start_stack;
	unsigned long cpu_bitmap[CONFIG_NR_CPUS / 64];
	// The ASID word: generation | ASID (0: none yet).
	atomic64_t context_id;
	// Address-space flags: dump mode, core-dump filter, MMF_* bits.
	unsigned long flags;
	struct task_struct *owner;
	struct user_namespace *user_ns;
	struct file *exe_file;
	struct mmu_notifier_mm *mmu_notifier_mm;
	atomic_t tlb_flush_pending;
	// Membarrier registrations (bit 0: private expedited).
	atomic_t membarrier_state;
};

// Address-space flag bits (`flags`).
#define MMF_DUMP_MASK 0x3UL
#define MMF_INIT_MASK 0x10007ffUL
#define MMF_UNSTABLE 22 // being reaped after an OOM kill: private faults fail
#define MMF_OOM_SKIP 21
#define MMF_DISABLE_THP 24

struct area_operations;
struct fault_context;

// One mapping of an address space: [vm_start, vm_end).
struct vm_area_struct {
	unsigned long vm_start;
	unsigned long vm_end;
	struct vm_area_struct *vm_next_area, *vm_prev_area;
	struct rb_tree_node vm_tree_node;
	// The largest free gap (bytes) ending at the start of an area of this
	// node's subtree.
	unsigned long vm_max_gap;
	struct mm_struct *vm_owner;
	// Page-table attribute bits of the area's entries.
	u64 vm_prot;
	// VM_* flags.
	unsigned long vm_flags;
	// The area's node in its file's interval tree, and the largest last page
	// offset of the areas in its subtree.
	struct rb_tree_node vm_file_node;
	unsigned long vm_file_node_last;
	// anon_vma_chain links of the area, and the anon_vma of its anonymous
	// pages (none until the first one).
	struct list_head vm_anon_chains;
	struct anon_vma *vm_anon;
	// The owner's operations; none for anonymous memory.
	const struct area_operations *vm_area_ops;
	// The page offset in the backing object of vm_start (for private
	// anonymous areas vm_start >> PAGE_SHIFT).
	unsigned long vm_page_offset;
	struct file *vm_backing_file;
	void *vm_private;
	atomic64_t vm_swap_ra_info;
	struct mempolicy *vm_mempolicy;
	void *vm_uffd_ctx;
};

// The operations an area's owner provides; an empty slot means "not
// supported" or "default".
struct area_operations {
	void (*open)(struct vm_area_struct *area);
	void (*close)(struct vm_area_struct *area);
	int (*moved)(struct vm_area_struct *area);
	int (*fault)(struct fault_context *fc);
	int (*huge_fault)(struct fault_context *fc, int size);
	void (*map_pages)(struct fault_context *fc, unsigned long first, unsigned long last);
	int (*first_write)(struct fault_context *fc);
	int (*pfn_first_write)(struct fault_context *fc);
	int (*access)(struct vm_area_struct *area, unsigned long addr, void *buf, int len, int write);
	const char *(*name)(struct vm_area_struct *area);
	int (*policy_set)(struct vm_area_struct *area, struct mempolicy *pol);
	struct mempolicy *(*policy_get)(struct vm_area_struct *area, unsigned long addr);
	struct page *(*special_page)(struct vm_area_struct *area, unsigned long addr);
};

// Area flags (`vm_flags`), in the bit order of their printed names.
#define VM_NONE 0x00000000UL
#define VM_READ 0x00000001UL
#define VM_WRITE 0x00000002UL
#define VM_EXEC 0x00000004UL
#define VM_SHARED 0x00000008UL
#define VM_MAYREAD 0x00000010UL
#define VM_MAYWRITE 0x00000020UL
#define VM_MAYEXEC 0x00000040UL
#define VM_MAYSHARE 0x00000080UL
#define VM_GROWSDOWN 0x00000100UL
#define VM_UFFD_MISSING 0x00000200UL
#define VM_PFNMAP 0x00000400UL
#define VM_DENYWRITE 0x00000800UL
#define VM_UFFD_WP 0x00001000UL
#define VM_LOCKED 0x00002000UL
#define VM_IO 0x00004000UL
#define VM_SEQ_READ 0x00008000UL
#define VM_RAND_READ 0x00010000UL
#define VM_DONTCOPY 0x00020000UL
#define VM_DONTEXPAND 0x00040000UL // cannot grow with mremap
#define VM_LOCKONFAULT 0x00080000UL
#define VM_ACCOUNT 0x00100000UL
#define VM_NORESERVE 0x00200000UL
#define VM_HUGETLB 0x00400000UL
#define VM_ARCH_1 0x01000000UL
#define VM_WIPEONFORK 0x02000000UL
#define VM_DONTDUMP 0x04000000UL // left out of core dumps
#define VM_MIXEDMAP 0x10000000UL
#define VM_HUGEPAGE 0x20000000UL
#define VM_NOHUGEPAGE 0x40000000UL
#define VM_MERGEABLE 0x80000000UL
// Never merged with a neighbour.
#define VM_SPECIAL (VM_IO | VM_DONTEXPAND | VM_PFNMAP | VM_MIXEDMAP)
#define VM_LOCKED_CLEAR_MASK (~(VM_LOCKED | VM_LOCKONFAULT))

__BEGIN_C
extern struct mm_struct init_mm;
// Inserts a kernel page into a user area at addr: 0 or a negative error.
int vm_insert_page(struct vm_area_struct *vma, unsigned long addr, struct page *page);
extern unsigned long default_dump_filter;
// The free-range searches of the two layouts: bottom-up from map_base, and
// top-down below it.
unsigned long mmap_get_area_bottom_up(struct file *file, unsigned long addr, unsigned long len,
                                      unsigned long pgoff, unsigned long flags);
unsigned long mmap_get_area_top_down(struct file *file, unsigned long addr, unsigned long len,
                                     unsigned long pgoff, unsigned long flags);
// mmap tuning: randomisation bits of the mmap base, the legacy-layout switch
// and the gap kept below the stack.
extern int mmap_rnd_bits;
extern int sysctl_legacy_va_layout;
extern unsigned long stack_guard_gap;
// The first mapping that ends above the address, or null.
struct vm_area_struct *find_vma(struct mm_struct *mm, unsigned long addr);
// References on an address-space record (kept by tasks that borrow it);
// the last drop frees it.
void mmgrab(struct mm_struct *mm);
void mmdrop(struct mm_struct *mm);
__END_C

struct task_struct;

__BEGIN_C
// Fork: the child's address space (shared with CF_VM, else a copy); 0 or
// -ENOMEM. A caller without one (a kernel thread) gives none.
int mm_copy_for_fork(unsigned long clone_flags, struct task_struct *child);
// The per-task release step at exit and exec: robust futexes, the child
// thread-id word, the vfork completion.
void mm_release_for_exit(struct task_struct *task, struct mm_struct *mm);
// Drops a user; the last one tears the address space down.
void mmput(struct mm_struct *mm);
// The number of users of the address space.
int mm_user_count(struct mm_struct *mm);
// Passes memory-controller ownership to another user of the address space.
void mm_owner_update(struct mm_struct *mm);
// Tells the out-of-memory killer its victim released its address space.
void oom_victim_exit(void);
__END_C
