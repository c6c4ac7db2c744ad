// Interfaces shared by the files of the vmalloc allocator (the range tree,
// the per-CPU area sets, the vm_map_ram blocks, the allocators and the
// vmallocinfo file); not used outside mm/.
#pragma once

#include <zorva/vmalloc.h>
#include <zorva/spinlock.h>
#include <zorva/mutex.h>
#include <zorva/atomic.h>
#include <zorva/seq_file.h>

// The bits of a request that say how hard to try: the records of the
// allocator are allocated with these of the caller's flags.
#define GFP_RECLAIM_MASK                                                                \
	(__GFP_RECLAIM | __GFP_HIGH | __GFP_IO | __GFP_FS | __GFP_NOWARN | __GFP_RETRY_MAYFAIL |  \
	 __GFP_NOFAIL | __GFP_NORETRY | __GFP_MEMALLOC | __GFP_NOMEMALLOC)

__BEGIN_C
// Guards the range tree, the address-ordered list, the search cache,
// vmap_pcpu_hole and each range's vm/flags.
extern spinlock_t vmap_area_lock;
extern struct rb_tree_root vmap_area_root;
// Every range in address order (RCU-safe insertions and removals).
extern struct list_head vmap_area_list;
// The highest end address known to be usable for per-CPU area sets.
extern unsigned long vmap_pcpu_hole;
// Serialises purges.
extern struct mutex vmap_purge_lock;
// Lazily freed pages not yet purged.
extern atomic_long_t vmap_lazy_pages;
// Set once vmalloc_boot_setup has run.
extern bool vmap_initialized;

// Reserves [start, start + size) with start aligned to align inside
// [vstart, vend): the range record or an error pointer (-ENOMEM, -EBUSY).
struct vmap_area *alloc_vmap_area(unsigned long size, unsigned long align, unsigned long vstart,
                                  unsigned long vend, int node, gfp_t gfp);
// The range that holds addr, or null; caller holds vmap_area_lock.
struct vmap_area *vmap_area_find_locked(unsigned long addr);
// The same, taking the lock.
struct vmap_area *vmap_area_find(unsigned long addr);
// Links a range into the tree and the list; caller holds vmap_area_lock.
void vmap_area_insert(struct vmap_area *va);
// Describes the range by the area: fills the area's address, size, flags
// and caller and marks the range as having it.
void vmap_area_attach(struct vmap_area *va, struct vm_kernel_area *area, unsigned long flags,
                      const void *caller);
// Unlinks a range and frees it after a grace period; caller holds
// vmap_area_lock.
void vmap_area_erase(struct vmap_area *va);
// Unlinks and frees a range that was never mapped.
void vmap_area_free(struct vmap_area *va);
// Queues an unmapped range for the lazy purge; purges when the queue is
// over vmap_lazy_max_pages().
void vmap_area_free_lazy(struct vmap_area *va);
// Flushes the TLB over every queued range (widening [start, end)) and
// erases them; whether there were any. Caller holds vmap_purge_lock.
bool vmap_purge_lazy(unsigned long start, unsigned long end);
// Purges the fragmented vm_map_ram blocks and every queued range.
void vmap_purge_all(void);

// vm_map_ram blocks: the per-CPU queues (set up by vmalloc_boot_setup) and
// the release of blocks that only hold freed pages.
int vmap_blocks_setup(void);
void vmap_block_purge_fragmented(void);
// Widens [*start, *end) over the freed part of every block; whether any
// block had one.
bool vmap_block_dirty_range(unsigned long *start, unsigned long *end);

// The iterator of the proc file "vmallocinfo".
extern const struct seq_operations vmallocinfo_seq_ops;

// The deferred frees of vfree from interrupt context (per CPU).
int vfree_deferred_setup(void);
__END_C
