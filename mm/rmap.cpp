// Reverse mapping of anonymous pages. An area's anonymous pages point at
// its anon_vma; fork links the child's area to the parent's anon_vmas and
// gives it one of its own, so that a page, through its anon_vma's chains,
// leads to every area that may map it. Pages count their mappings in
// _mapcount (-1: unmapped).
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/slab.h>
#include <zorva/errno.h>
#include <zorva/spinlock.h>
#include <zorva/bug.h>
#include <zorva/mmzone.h>
#include <zorva/vmstat.h>
#include <zorva/rmap.h>
#include <zorva/swap.h>
#include <zorva/mm_area.h>
#include <zorva/mm_pgtable.h>
#include <asm/tlbflush.h>

namespace {

struct kmem_cache *anon_vma_cachep;
struct kmem_cache *anon_vma_chain_cachep;

struct anon_vma *anon_vma_alloc(void)
{
	auto *anon = (struct anon_vma *)kmem_cache_alloc(anon_vma_cachep, GFP_KERNEL);
	if (!anon)
		return nullptr;
	spin_lock_init(&anon->lock);
	atomic_set(&anon->refcount, 1);
	anon->degree = 1;
	anon->parent = anon;
	anon->root = anon;
	INIT_LIST_HEAD(&anon->chains);
	return anon;
}

void anon_vma_put(struct anon_vma *anon)
{
	if (!atomic_dec_and_test(&anon->refcount))
		return;
	struct anon_vma *root = anon->root;
	struct anon_vma *parent = anon->parent;
	kmem_cache_free(anon_vma_cachep, anon);
	// Each anon_vma holds its root (and its parent's degree) while it lives.
	if (parent != anon)
		parent->degree--;
	if (root != anon)
		anon_vma_put(root);
}

struct anon_vma_chain *chain_alloc(void)
{
	return (struct anon_vma_chain *)kmem_cache_alloc(anon_vma_chain_cachep, GFP_KERNEL);
}

void chain_link(struct vm_area_struct *area, struct anon_vma_chain *avc, struct anon_vma *anon)
{
	avc->area = area;
	avc->anon = anon;
	list_add(&avc->same_area, &area->vm_anon_chains);
	spin_lock(&anon->root->lock);
	list_add_tail(&avc->same_anon, &anon->chains);
	spin_unlock(&anon->root->lock);
}

inline unsigned long page_linear_index(struct vm_area_struct *area, unsigned long addr)
{
	return ((addr - area->vm_start) >> PAGE_SHIFT) + area->vm_page_offset;
}

} // namespace

extern "C" {

void __init anon_vma_cache_setup(void)
{
	anon_vma_cachep = kmem_cache_create("anon_vma", sizeof(struct anon_vma), 0, SLAB_PANIC, nullptr);
	anon_vma_chain_cachep =
	    kmem_cache_create("anon_vma_chain", sizeof(struct anon_vma_chain), 0, SLAB_PANIC, nullptr);
}

int anon_vma_ensure(struct vm_area_struct *area)
{
	if (likely(area->vm_anon))
		return 0;
	struct anon_vma_chain *avc = chain_alloc();
	if (!avc)
		return -ENOMEM;
	struct anon_vma *anon = anon_vma_alloc();
	if (!anon) {
		kmem_cache_free(anon_vma_chain_cachep, avc);
		return -ENOMEM;
	}
	struct mm_struct *mm = area->vm_owner;
	spin_lock(&mm->page_table_lock);
	if (likely(!area->vm_anon)) {
		area->vm_anon = anon;
		chain_link(area, avc, anon);
		anon = nullptr;
		avc = nullptr;
	}
	spin_unlock(&mm->page_table_lock);
	if (anon)
		anon_vma_put(anon);
	if (avc)
		kmem_cache_free(anon_vma_chain_cachep, avc);
	return 0;
}

int anon_vma_clone(struct vm_area_struct *dst, struct vm_area_struct *src)
{
	struct anon_vma_chain *pavc;
	// Oldest first, so that the child's list has the same order.
	list_for_each_entry_reverse(pavc, &src->vm_anon_chains, same_area) {
		struct anon_vma_chain *avc = chain_alloc();
		if (!avc) {
			dst->vm_anon = nullptr;
			unlink_anon_vmas(dst);
			return -ENOMEM;
		}
		atomic_inc(&pavc->anon->refcount);
		chain_link(dst, avc, pavc->anon);
	}
	return 0;
}

int anon_vma_fork(struct vm_area_struct *area, struct vm_area_struct *parent)
{
	if (!parent->vm_anon)
		return 0;
	// The child's copy of the area starts with the parent's anon_vma
	// links (its pages are shared until written).
	area->vm_anon = nullptr;
	if (anon_vma_clone(area, parent))
		return -ENOMEM;
	struct anon_vma *anon = anon_vma_alloc();
	struct anon_vma_chain *avc = anon ? chain_alloc() : nullptr;
	if (!avc) {
		if (anon)
			anon_vma_put(anon);
		unlink_anon_vmas(area);
		return -ENOMEM;
	}
	anon->root = parent->vm_anon->root;
	anon->parent = parent->vm_anon;
	atomic_inc(&anon->root->refcount);
	anon->parent->degree++;
	area->vm_anon = anon;
	chain_link(area, avc, anon);
	return 0;
}

void unlink_anon_vmas(struct vm_area_struct *area)
{
	struct anon_vma_chain *avc, *next;
	list_for_each_entry_safe(avc, next, &area->vm_anon_chains, same_area) {
		struct anon_vma *anon = avc->anon;
		spin_lock(&anon->root->lock);
		list_del(&avc->same_anon);
		spin_unlock(&anon->root->lock);
		list_del(&avc->same_area);
		kmem_cache_free(anon_vma_chain_cachep, avc);
		anon_vma_put(anon);
	}
	area->vm_anon = nullptr;
}

void anon_rmap_add_new(struct page *page, struct vm_area_struct *area, unsigned long addr)
{
	atomic_set(&page->_mapcount, 0);
	page->mapping = (struct address_space *)((unsigned long)area->vm_anon | PAGE_MAPPING_ANON);
	page->index = page_linear_index(area, addr);
	SetPageFlag(page, PG_swapbacked);
	inc_node_page_state(page, NR_ANON_MAPPED);
}

void rmap_dup(struct page *page)
{
	atomic_inc(&page->_mapcount);
}

void rmap_remove(struct page *page)
{
	if (atomic_sub_return(1, &page->_mapcount) >= 0)
		return;
	if (PageAnon(page))
		dec_node_page_state(page, NR_ANON_MAPPED);
}

void anon_page_rebind(struct page *page, struct vm_area_struct *area)
{
	WRITE_ONCE(page->mapping,
	           (struct address_space *)((unsigned long)area->vm_anon | PAGE_MAPPING_ANON));
}

int page_mapcount(struct page *page)
{
	return atomic_read(&page->_mapcount) + 1;
}

struct anon_vma *page_anon_vma(struct page *page)
{
	if (!PageAnon(page))
		return nullptr;
	return (struct anon_vma *)((unsigned long)page->mapping & ~PAGE_MAPPING_ANON);
}

int rmap_walk_anon(struct page *page, bool (*fn)(struct vm_area_struct *, unsigned long, void *),
                   void *arg)
{
	struct anon_vma *anon = page_anon_vma(page);
	if (!anon)
		return 0;
	int visited = 0;
	spin_lock(&anon->root->lock);
	struct anon_vma_chain *avc;
	list_for_each_entry(avc, &anon->chains, same_anon) {
		struct vm_area_struct *area = avc->area;
		unsigned long addr = area->vm_start + ((page->index - area->vm_page_offset) << PAGE_SHIFT);
		if (page->index < area->vm_page_offset || addr >= area->vm_end)
			continue;
		visited++;
		if (!fn(area, addr, arg))
			break;
	}
	spin_unlock(&anon->root->lock);
	return visited;
}

}

namespace {

bool unmap_one(struct vm_area_struct *area, unsigned long addr, void *arg)
{
	auto *page = (struct page *)arg;
	struct mm_struct *mm = area->vm_owner;
	spin_lock(&mm->page_table_lock);
	u64 *ptep = pte_lookup(mm, addr);
	if (ptep && pte_present(*ptep) && pte_to_normal_page(area, addr, *ptep) == page) {
		u64 old = pte_get_clear_flush(area, addr, ptep);
		(void)old;
		atomic_long_dec(&mm->rss_stat[rss_anon_pages]);
		rmap_remove(page);
		put_page(page);
	}
	spin_unlock(&mm->page_table_lock);
	return page_mapcount(page) > 0;
}

} // namespace

extern "C" bool try_to_unmap(struct page *page)
{
	// Without swap an anonymous page cannot be unmapped and kept: only
	// pages of locked-out callers (migration, poison) use this, and they
	// hold their own reference.
	rmap_walk_anon(page, unmap_one, page);
	return page_mapcount(page) == 0;
}
