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

struct mm_struct {
	u64 *pgd;
	// Where the search for free mmap space starts, and the search itself
	// (bottom-up or top-down, chosen by the architecture's mmap layout).
	unsigned long mmap_base;
	unsigned long (*get_unmapped_area)(struct file *file, unsigned long addr, unsigned long len,
	                                   unsigned long pgoff, unsigned long flags);
	unsigned long start_code, end_code, end_data, brk;
	unsigned long cpu_bitmap[CONFIG_NR_CPUS / 64];
	// Guards the mappings; taken for reading by lookups.
	struct rw_semaphore mmap_sem;
	// Serialises the installation of new page tables.
	spinlock_t page_table_lock;
	// Membarrier registrations (bit 0: private expedited).
	atomic_t membarrier_state;
};

// One mapping of an address space: [vm_start, vm_end).
struct vm_area_struct {
	unsigned long vm_start;
	unsigned long vm_end;
	// VM_* flags.
	unsigned long vm_flags;
	// The page offset in the file of vm_start: the area's key in its file's
	// interval tree of mappings.
	unsigned long vm_pgoff;
	// The area's node in that tree, and the largest last page offset of the
	// areas in its subtree.
	struct rb_tree_node itree_node;
	unsigned long itree_subtree_last;
};

// Area flags (the names of the page-dump table's "area flags").
#define VM_DONTEXPAND 0x00040000UL // cannot grow with mremap
#define VM_DONTDUMP 0x04000000UL   // left out of core dumps

__BEGIN_C
extern struct mm_struct init_mm;
// Inserts a kernel page into a user area at addr: 0 or a negative error.
int vm_insert_page(struct vm_area_struct *vma, unsigned long addr, struct page *page);
extern unsigned long default_dump_filter;
// The free-space searches of mmap: bottom-up from mmap_base, and top-down
// below it.
unsigned long arch_get_unmapped_area(struct file *file, unsigned long addr, unsigned long len,
                                     unsigned long pgoff, unsigned long flags);
unsigned long arch_get_unmapped_area_topdown(struct file *file, unsigned long addr,
                                             unsigned long len, unsigned long pgoff,
                                             unsigned long flags);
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
