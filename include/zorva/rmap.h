// Reverse mapping of anonymous pages: every area with anonymous pages has
// an anon_vma, linked to the anon_vmas of its ancestors (fork) by
// anon_vma_chain records, so that a page's anon_vma leads to every area
// that may map it.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/atomic.h>
#include <zorva/spinlock_types.h>

struct page;
struct vm_area_struct;

struct anon_vma {
	// The oldest ancestor: its lock guards the whole family.
	struct anon_vma *root;
	spinlock_t lock;
	atomic_t refcount;
	// Children that point at this one as their parent, plus areas.
	unsigned int degree;
	struct anon_vma *parent;
	// The chains of the areas that may map its pages.
	struct list_head chains;
};

// One link between an area and an anon_vma.
struct anon_vma_chain {
	struct vm_area_struct *area;
	struct anon_vma *anon;
	struct list_head same_area;  // in the area's vm_anon_chains
	struct list_head same_anon;  // in the anon_vma's chains
};

// The owner word of an anonymous page: its anon_vma with bit 0 set.
#define PAGE_MAPPING_ANON 0x1UL

static inline bool PageAnon(const struct page *page);

__BEGIN_C
void anon_vma_cache_setup(void);
// Gives the area an anon_vma (a mergeable neighbour's, or a new one);
// 0 or -ENOMEM.
int anon_vma_ensure(struct vm_area_struct *area);
// Links dst to every anon_vma src is linked to; 0 or -ENOMEM.
int anon_vma_clone(struct vm_area_struct *dst, struct vm_area_struct *src);
// A child's area at fork: the parent's chains and a new anon_vma of its own.
int anon_vma_fork(struct vm_area_struct *area, struct vm_area_struct *parent);
// Drops every chain of the area (and anon_vmas nobody uses any more).
void unlink_anon_vmas(struct vm_area_struct *area);
// A page newly mapped at addr in the area (mapped once).
void anon_rmap_add_new(struct page *page, struct vm_area_struct *area, unsigned long addr);
// One more mapping of a mapped page (fork).
void rmap_dup(struct page *page);
// One mapping fewer.
void rmap_remove(struct page *page);
// Moves a page mapped only here to the area's own anon_vma.
void anon_page_rebind(struct page *page, struct vm_area_struct *area);
// How many times the page is mapped.
int page_mapcount(struct page *page);
// The anon_vma of an anonymous page, or null.
struct anon_vma *page_anon_vma(struct page *page);
// Calls fn(area, addr, arg) for each area that may map the anonymous page,
// until fn returns false; the number of areas visited.
int rmap_walk_anon(struct page *page, bool (*fn)(struct vm_area_struct *, unsigned long, void *),
                   void *arg);
// Unmaps the page from every area that maps it; true when none is left.
bool try_to_unmap(struct page *page);
__END_C

#include <zorva/mm_types.h>
static inline bool PageAnon(const struct page *page)
{
	return ((unsigned long)page->mapping & PAGE_MAPPING_ANON) != 0;
}
