// Allocation flags: which zone and migrate type a request may use, whether
// the caller may sleep, and how hard the allocator tries.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/nodemask.h>

#define ___GFP_DMA 0x01u
#define ___GFP_HIGHMEM 0x02u
#define ___GFP_DMA32 0x04u
#define ___GFP_MOVABLE 0x08u
#define ___GFP_RECLAIMABLE 0x10u
#define ___GFP_HIGH 0x20u
#define ___GFP_IO 0x40u
#define ___GFP_FS 0x80u
#define ___GFP_COLD 0x100u
#define ___GFP_NOWARN 0x200u
#define ___GFP_RETRY_MAYFAIL 0x400u
#define ___GFP_NOFAIL 0x800u
#define ___GFP_NORETRY 0x1000u
#define ___GFP_MEMALLOC 0x2000u
#define ___GFP_COMP 0x4000u
#define ___GFP_ZERO 0x8000u
#define ___GFP_NOMEMALLOC 0x10000u
#define ___GFP_HARDWALL 0x20000u
#define ___GFP_THISNODE 0x40000u
#define ___GFP_ATOMIC 0x80000u
#define ___GFP_ACCOUNT 0x100000u
#define ___GFP_NOTRACK 0x200000u
#define ___GFP_DIRECT_RECLAIM 0x400000u
#define ___GFP_WRITE 0x800000u
#define ___GFP_KSWAPD_RECLAIM 0x1000000u
#define ___GFP_NOVALIDATOR 0x2000000u

#define __GFP_DMA ((gfp_t)___GFP_DMA)
#define __GFP_HIGHMEM ((gfp_t)___GFP_HIGHMEM)
#define __GFP_DMA32 ((gfp_t)___GFP_DMA32)
#define __GFP_MOVABLE ((gfp_t)___GFP_MOVABLE)
#define __GFP_RECLAIMABLE ((gfp_t)___GFP_RECLAIMABLE)
#define GFP_ZONEMASK (__GFP_DMA | __GFP_HIGHMEM | __GFP_DMA32 | __GFP_MOVABLE)
#define GFP_MOVABLE_MASK (__GFP_RECLAIMABLE | __GFP_MOVABLE)
#define GFP_MOVABLE_SHIFT 3
#define __GFP_HIGH ((gfp_t)___GFP_HIGH)
#define __GFP_IO ((gfp_t)___GFP_IO)
#define __GFP_FS ((gfp_t)___GFP_FS)
#define __GFP_COLD ((gfp_t)___GFP_COLD)
#define __GFP_NOWARN ((gfp_t)___GFP_NOWARN)
#define __GFP_RETRY_MAYFAIL ((gfp_t)___GFP_RETRY_MAYFAIL)
#define __GFP_NOFAIL ((gfp_t)___GFP_NOFAIL)
#define __GFP_NORETRY ((gfp_t)___GFP_NORETRY)
#define __GFP_MEMALLOC ((gfp_t)___GFP_MEMALLOC)
#define __GFP_COMP ((gfp_t)___GFP_COMP)
#define __GFP_ZERO ((gfp_t)___GFP_ZERO)
#define __GFP_NOMEMALLOC ((gfp_t)___GFP_NOMEMALLOC)
#define __GFP_HARDWALL ((gfp_t)___GFP_HARDWALL)
#define __GFP_THISNODE ((gfp_t)___GFP_THISNODE)
#define __GFP_ATOMIC ((gfp_t)___GFP_ATOMIC)
#define __GFP_ACCOUNT ((gfp_t)___GFP_ACCOUNT)
#define __GFP_NOTRACK ((gfp_t)___GFP_NOTRACK)
#define __GFP_DIRECT_RECLAIM ((gfp_t)___GFP_DIRECT_RECLAIM)
#define __GFP_WRITE ((gfp_t)___GFP_WRITE)
#define __GFP_KSWAPD_RECLAIM ((gfp_t)___GFP_KSWAPD_RECLAIM)
#define __GFP_RECLAIM ((gfp_t)(___GFP_DIRECT_RECLAIM | ___GFP_KSWAPD_RECLAIM))
// Exempts the allocation from the lock validator's reclaim-recursion check.
#define __GFP_NOVALIDATOR ((gfp_t)___GFP_NOVALIDATOR)

// Bits 0-25 are allocation flags; users that keep flags in a word may use the
// bits above.
#define __GFP_BITS_SHIFT 26
#define __GFP_BITS_MASK ((gfp_t)((1u << __GFP_BITS_SHIFT) - 1))

#define GFP_ATOMIC (__GFP_HIGH | __GFP_ATOMIC | __GFP_KSWAPD_RECLAIM)
#define GFP_KERNEL (__GFP_RECLAIM | __GFP_IO | __GFP_FS)
#define GFP_KERNEL_ACCOUNT (GFP_KERNEL | __GFP_ACCOUNT)
#define GFP_NOWAIT (__GFP_KSWAPD_RECLAIM)
#define GFP_NOIO (__GFP_RECLAIM)
#define GFP_NOFS (__GFP_RECLAIM | __GFP_IO)
#define GFP_USER (__GFP_RECLAIM | __GFP_IO | __GFP_FS | __GFP_HARDWALL)
#define GFP_DMA __GFP_DMA
#define GFP_DMA32 __GFP_DMA32
#define GFP_HIGHUSER (GFP_USER | __GFP_HIGHMEM)
#define GFP_HIGHUSER_MOVABLE (GFP_HIGHUSER | __GFP_MOVABLE)
#define GFP_TRANSHUGE_LIGHT                                                    \
	((GFP_HIGHUSER_MOVABLE | __GFP_COMP | __GFP_NOMEMALLOC | __GFP_NOWARN) &   \
	 ~__GFP_RECLAIM)
#define GFP_TRANSHUGE (GFP_TRANSHUGE_LIGHT | __GFP_DIRECT_RECLAIM)

// Whether an allocation with these flags may sleep.
static inline bool gfpflags_allow_blocking(gfp_t flags) { return flags & __GFP_DIRECT_RECLAIM; }

struct page;
struct zonelist;

__BEGIN_C
// Every request is masked with this first: during early boot it lacks both
// reclaim bits, __GFP_IO and __GFP_FS, so nothing sleeps for memory.
extern gfp_t gfp_allowed_mask;
#define GFP_BOOT_MASK 0x2bfff3fu
// Suspend's storage switch: clears __GFP_IO and __GFP_FS (saving the old
// mask) and puts the saved mask back.
void gfp_allowed_mask_restrict_io(void);
void gfp_allowed_mask_restore(void);
bool gfp_storage_blocked(void);

// Whether a request may use the emergency reserves.
bool gfp_may_use_reserves(gfp_t gfp);
// The highest zone index a request may use.
int gfp_highest_zone(gfp_t gfp);
// The migrate type of a request (0 Unmovable, 1 Movable, 2 Reclaimable).
int gfp_migrate_type(gfp_t gfp);
// The zone list of node nid a request walks.
struct zonelist *gfp_zonelist(int nid, gfp_t gfp);
// The request as the running task's no-I/O / no-file-system scope allows it.
gfp_t gfp_scope_adjust(gfp_t gfp);

// The page allocator. Every allocation passes __alloc_pages_nodemask; the
// others are wrappers. Results are the head page of 2^order pages, or null.
struct page *__alloc_pages_nodemask(gfp_t gfp, unsigned int order, int preferred_nid,
                                    nodemask_t *nodemask);
unsigned long __get_free_pages(gfp_t gfp, unsigned int order);
unsigned long get_zeroed_page(gfp_t gfp);
struct page *alloc_pages_current(gfp_t gfp, unsigned int order);
void __free_pages(struct page *page, unsigned int order);
void free_pages(unsigned long addr, unsigned int order);
void *alloc_pages_exact(size_t size, gfp_t gfp);
void *alloc_pages_exact_on_node(int nid, size_t size, gfp_t gfp);
void free_pages_exact(void *addr, size_t size);
void split_page(struct page *page, unsigned int order);
// The rate-limited allocation-failure report: the task, the caller's
// message, the flags and the node mask (null: none), a stack dump and the
// memory report. Nothing with __GFP_NOWARN.
void warn_alloc(gfp_t gfp, nodemask_t *nodemask, const char *fmt, ...) __printf(3, 4);
__END_C

#define alloc_pages(gfp, order) alloc_pages_current((gfp), (order))
#define alloc_page(gfp) alloc_pages((gfp), 0)
#define __get_free_page(gfp) __get_free_pages((gfp), 0)
#define __free_page(page) __free_pages((page), 0)
#define free_page(addr) free_pages((addr), 0)

__BEGIN_C
void page_alloc_build_zonelists(void);
void page_alloc_hotplug_setup(void);
void page_alloc_pageset_setup(void);
__END_C

__BEGIN_C
// Late page-allocator set-up after the secondary CPUs started: marks the
// zones whose page blocks are all valid and inside them as contiguous.
void page_alloc_late_setup(void);
__END_C
