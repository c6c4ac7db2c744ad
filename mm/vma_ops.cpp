// Area records and the operations that reshape the area set: allocation
// and copies, linking with a check, merging with compatible neighbours,
// reshaping (bounds of an area and its next neighbour, an inserted or
// removed area), splitting, the copy used by moves, removal, the free-range
// search entry point, and the protection table (area flags to entries).
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/bug.h>
#include <zorva/spinlock.h>
#include <zorva/mempolicy.h>
#include <zorva/rmap.h>
#include <zorva/mm_area.h>
#include <zorva/mm_pgtable.h>
#include <zorva/sched.h>

namespace {

struct kmem_cache *vm_area_cachep;

// Indexed by flags & 0xf: read, write, exec, shared. Private writable
// entries start read-only (copy-on-write); shared writable ones writable.
constexpr u64 protection_table[16] = {
	0x460000000000F92ULL, 0x60000000000FD3ULL, 0x60000000000FD3ULL, 0x60000000000FD3ULL,
	0x20000000000F93ULL,  0x20000000000FD3ULL, 0x20000000000FD3ULL, 0x20000000000FD3ULL,
	0x460000000000F92ULL, 0x60000000000FD3ULL, 0x68000000000F53ULL, 0x68000000000F53ULL,
	0x20000000000F93ULL,  0x20000000000FD3ULL, 0x28000000000F53ULL, 0x28000000000F53ULL,
};

// Device and non-cacheable memory types kept by a protection change.
constexpr u64 kProtKeepMask = 0x60000000000001CULL;

bool is_mergeable_area(struct vm_area_struct *area, struct file *file, unsigned long flags,
                       void *uffd_ctx)
{
	if (area->vm_flags != flags || area->vm_backing_file != file)
		return false;
	if (area->vm_area_ops && area->vm_area_ops->close)
		return false;
	return area->vm_uffd_ctx == uffd_ctx;
}

bool anon_compatible(struct anon_vma *a, struct anon_vma *b, struct vm_area_struct *area)
{
	if ((!a || !b) && list_is_singular(&area->vm_anon_chains))
		return true;
	if (!a && !b)
		return true;
	return a == b;
}

bool can_merge_after(struct vm_area_struct *prev, unsigned long flags, struct anon_vma *anon,
                     struct file *file, unsigned long pgoff, void *uffd_ctx)
{
	return is_mergeable_area(prev, file, flags, uffd_ctx) &&
	       anon_compatible(anon, prev->vm_anon, prev) &&
	       prev->vm_page_offset + vma_pages(prev) == pgoff;
}

bool can_merge_before(struct vm_area_struct *next, unsigned long flags, struct anon_vma *anon,
                      struct file *file, unsigned long pgoff, unsigned long pages, void *uffd_ctx)
{
	return is_mergeable_area(next, file, flags, uffd_ctx) &&
	       anon_compatible(anon, next->vm_anon, next) && next->vm_page_offset == pgoff + pages;
}

// Gives importer the exporter's anon_vma when it has none.
int anon_import(struct vm_area_struct *importer, struct vm_area_struct *exporter)
{
	if (!exporter || !exporter->vm_anon || importer->vm_anon)
		return 0;
	if (anon_vma_clone(importer, exporter))
		return -ENOMEM;
	importer->vm_anon = exporter->vm_anon;
	return 0;
}

// The final release of a merged-away area.
void area_release(struct vm_area_struct *area)
{
	unlink_anon_vmas(area);
	mpol_release(area->vm_mempolicy);
	kmem_cache_free(vm_area_cachep, area);
}

} // namespace

extern "C" {

int max_map_count = 65530;
unsigned long mmap_min_addr = 4096;

void __init vm_area_cache_setup(void)
{
	vm_area_cachep = kmem_cache_create("vm_area_struct", sizeof(struct vm_area_struct), 0,
	                                   SLAB_PANIC, nullptr);
}

u64 vm_get_page_prot(unsigned long vm_flags)
{
	return protection_table[vm_flags & 0xf];
}

u64 vma_prot_modify(u64 old_prot, unsigned long vm_flags)
{
	u64 prot = vm_get_page_prot(vm_flags);
	const u64 kinds[] = {PTE_ATTRINDX(MT_DEVICE_nGnRnE), PTE_ATTRINDX(MT_NORMAL_NC),
	                     PTE_ATTRINDX(MT_DEVICE_nGnRE)};
	for (u64 kind : kinds) {
		if (old_prot == ((old_prot & ~kProtKeepMask) | kind | PTE_PXN | PTE_UXN))
			return (prot & ~kProtKeepMask) | kind | PTE_PXN | PTE_UXN;
	}
	return prot;
}

void vma_update_page_prot(struct vm_area_struct *area)
{
	area->vm_prot = vma_prot_modify(area->vm_prot, area->vm_flags);
}

struct vm_area_struct *vma_alloc(struct mm_struct *mm)
{
	auto *area = (struct vm_area_struct *)kmem_cache_alloc(vm_area_cachep, GFP_KERNEL | __GFP_ZERO);
	if (!area)
		return nullptr;
	area->vm_owner = mm;
	INIT_LIST_HEAD(&area->vm_anon_chains);
	return area;
}

struct vm_area_struct *vma_dup(struct vm_area_struct *orig)
{
	auto *area = (struct vm_area_struct *)kmem_cache_alloc(vm_area_cachep, GFP_KERNEL);
	if (!area)
		return nullptr;
	*area = *orig;
	INIT_LIST_HEAD(&area->vm_anon_chains);
	area->vm_next_area = area->vm_prev_area = nullptr;
	area->vm_tree_node = {};
	return area;
}

void vma_free(struct vm_area_struct *area)
{
	kmem_cache_free(vm_area_cachep, area);
}

void vma_link_into(struct mm_struct *mm, struct vm_area_struct *area, struct vm_area_struct *prev,
                   struct rb_tree_node **link, struct rb_tree_node *parent)
{
	// File interval trees come with file mappings; anonymous areas only
	// join the list and the tree.
	vma_list_tree_link(mm, area, prev, link, parent);
}

int vma_insert_checked(struct mm_struct *mm, struct vm_area_struct *area)
{
	struct vm_area_struct *prev;
	struct rb_tree_node **link, *parent;
	if (vma_find_links(mm, area->vm_start, area->vm_end, &prev, &link, &parent))
		return -ENOMEM;
	if (!area->vm_area_ops) {
		BUG_ON(area->vm_anon);
		area->vm_page_offset = area->vm_start >> PAGE_SHIFT;
	}
	vma_link_into(mm, area, prev, link, parent);
	return 0;
}

int vma_reshape(struct vm_area_struct *area, unsigned long start, unsigned long end,
                unsigned long pgoff, struct vm_area_struct *insert, struct vm_area_struct *expand)
{
	struct mm_struct *mm = area->vm_owner;
	struct vm_area_struct *next = area->vm_next_area;
	struct vm_area_struct *remove = nullptr, *remove2 = nullptr;
	long adjust_next = 0;

	if (next && !insert) {
		if (end >= next->vm_end) {
			if (next == expand) {
				// The area itself goes; next takes its place.
				remove = area;
				area = next;
				next = nullptr;
			} else {
				remove = next;
				if (end > next->vm_end && next->vm_next_area &&
				    next->vm_next_area->vm_start < end)
					remove2 = next->vm_next_area;
			}
			struct vm_area_struct *exporter = remove;
			if (remove2 && !exporter->vm_anon)
				exporter = remove2;
			if (anon_import(area, exporter))
				return -ENOMEM;
		} else if (end > next->vm_start) {
			adjust_next = (long)(end - next->vm_start);
			if (anon_import(area, next))
				return -ENOMEM;
		} else if (end < area->vm_end) {
			adjust_next = -(long)(area->vm_end - end);
			if (anon_import(next, area))
				return -ENOMEM;
		}
	}

	bool start_changed = area->vm_start != start;
	area->vm_start = start;
	area->vm_end = end;
	area->vm_page_offset = pgoff;
	if (adjust_next) {
		next->vm_start += adjust_next;
		next->vm_page_offset += adjust_next >> PAGE_SHIFT;
	}

	if (remove) {
		vma_list_tree_unlink(mm, remove);
		if (remove2)
			vma_list_tree_unlink(mm, remove2);
	} else if (insert) {
		struct vm_area_struct *prev;
		struct rb_tree_node **link, *parent;
		int err = vma_find_links(mm, insert->vm_start, insert->vm_end, &prev, &link, &parent);
		BUG_ON(err);
		vma_link_into(mm, insert, prev, link, parent);
	}
	if (start_changed || remove == area)
		vma_gap_update(area);
	if (area->vm_next_area)
		vma_gap_update(area->vm_next_area);
	vma_highest_update(mm);

	if (remove) {
		if (remove->vm_backing_file || (remove->vm_area_ops && remove->vm_area_ops->close)) {
			if (remove->vm_area_ops && remove->vm_area_ops->close)
				remove->vm_area_ops->close(remove);
		}
		area_release(remove);
		if (remove2)
			area_release(remove2);
	}
	return 0;
}

struct vm_area_struct *vma_try_merge(struct mm_struct *mm, struct vm_area_struct *prev,
                                     unsigned long start, unsigned long end, unsigned long flags,
                                     struct anon_vma *anon, struct file *file,
                                     unsigned long pgoff, struct mempolicy *policy,
                                     void *uffd_ctx)
{
	unsigned long pages = (end - start) >> PAGE_SHIFT;
	if (flags & VM_SPECIAL)
		return nullptr;
	struct vm_area_struct *next = prev ? prev->vm_next_area : mm->area_list;
	struct vm_area_struct *area = next;
	// The range covers next entirely: look beyond it.
	if (area && area->vm_end == end)
		next = next->vm_next_area;

	bool after = prev && prev->vm_end == start && mpol_same(prev->vm_mempolicy, policy) &&
	             can_merge_after(prev, flags, anon, file, pgoff, uffd_ctx);
	bool before = next && end == next->vm_start && mpol_same(next->vm_mempolicy, policy) &&
	              can_merge_before(next, flags, anon, file, pgoff, pages, uffd_ctx);

	if (after) {
		int err;
		if (before && anon_compatible(prev->vm_anon, next->vm_anon, prev))
			err = vma_reshape(prev, prev->vm_start, next->vm_end, prev->vm_page_offset, nullptr,
			                  nullptr);
		else
			err = vma_reshape(prev, prev->vm_start, end, prev->vm_page_offset, nullptr, nullptr);
		return err ? nullptr : prev;
	}
	if (before) {
		int err;
		if (prev && start < prev->vm_end) {
			err = vma_reshape(prev, prev->vm_start, start, prev->vm_page_offset, nullptr, nullptr);
			area = next;
		} else {
			err = vma_reshape(area, start, next->vm_end, next->vm_page_offset - pages, nullptr,
			                  next);
			area = next;
		}
		return err ? nullptr : area;
	}
	return nullptr;
}

int vma_split_at(struct mm_struct *mm, struct vm_area_struct *area, unsigned long addr,
                 int new_below)
{
	if (area->vm_flags & VM_HUGETLB)
		return -EINVAL;
	struct vm_area_struct *copy = vma_dup(area);
	if (!copy)
		return -ENOMEM;
	if (new_below) {
		copy->vm_end = addr;
	} else {
		copy->vm_start = addr;
		copy->vm_page_offset += (addr - area->vm_start) >> PAGE_SHIFT;
	}
	struct mempolicy *pol = mpol_dup(area->vm_mempolicy);
	if (IS_ERR(pol)) {
		vma_free(copy);
		return PTR_ERR(pol);
	}
	copy->vm_mempolicy = pol;
	if (anon_vma_clone(copy, area)) {
		mpol_release(pol);
		vma_free(copy);
		return -ENOMEM;
	}
	if (copy->vm_area_ops && copy->vm_area_ops->open)
		copy->vm_area_ops->open(copy);

	int err;
	if (new_below)
		err = vma_reshape(area, addr, area->vm_end,
		                  area->vm_page_offset + ((addr - copy->vm_start) >> PAGE_SHIFT), copy,
		                  nullptr);
	else
		err = vma_reshape(area, area->vm_start, addr, area->vm_page_offset, copy, nullptr);
	if (!err)
		return 0;
	if (copy->vm_area_ops && copy->vm_area_ops->close)
		copy->vm_area_ops->close(copy);
	unlink_anon_vmas(copy);
	mpol_release(pol);
	vma_free(copy);
	return err;
}

int vma_split_checked(struct mm_struct *mm, struct vm_area_struct *area, unsigned long addr,
                      int new_below)
{
	if (mm->area_count >= max_map_count)
		return -ENOMEM;
	return vma_split_at(mm, area, addr, new_below);
}

struct vm_area_struct *vma_copy_to(struct vm_area_struct **areap, unsigned long addr,
                                   unsigned long len, unsigned long pgoff, bool *need_rmap_locks)
{
	struct vm_area_struct *area = *areap;
	struct mm_struct *mm = area->vm_owner;
	// An area without anonymous pages yet takes the offset of its new place.
	if (!area->vm_area_ops && !area->vm_anon)
		pgoff = addr >> PAGE_SHIFT;

	struct vm_area_struct *prev;
	struct rb_tree_node **link, *parent;
	if (vma_find_links(mm, addr, addr + len, &prev, &link, &parent))
		return nullptr;
	struct vm_area_struct *merged =
	    vma_try_merge(mm, prev, addr, addr + len, area->vm_flags, area->vm_anon,
	                  area->vm_backing_file, pgoff, area->vm_mempolicy, area->vm_uffd_ctx);
	if (merged) {
		if (merged->vm_start <= area->vm_start && merged->vm_end >= area->vm_end)
			*areap = merged;
		*need_rmap_locks = merged->vm_page_offset <= area->vm_page_offset;
		return merged;
	}
	struct vm_area_struct *copy = vma_dup(area);
	if (!copy)
		return nullptr;
	copy->vm_start = addr;
	copy->vm_end = addr + len;
	copy->vm_page_offset = pgoff;
	struct mempolicy *pol = mpol_dup(area->vm_mempolicy);
	if (IS_ERR(pol)) {
		vma_free(copy);
		return nullptr;
	}
	copy->vm_mempolicy = pol;
	if (anon_vma_clone(copy, area)) {
		mpol_release(pol);
		vma_free(copy);
		return nullptr;
	}
	if (copy->vm_area_ops && copy->vm_area_ops->open)
		copy->vm_area_ops->open(copy);
	// The tree may have changed: look the place up again.
	vma_find_links(mm, addr, addr + len, &prev, &link, &parent);
	vma_link_into(mm, copy, prev, link, parent);
	*need_rmap_locks = false;
	return copy;
}

struct vm_area_struct *vma_remove(struct vm_area_struct *area)
{
	struct vm_area_struct *next = area->vm_next_area;
	if (area->vm_area_ops && area->vm_area_ops->close)
		area->vm_area_ops->close(area);
	area_release(area);
	return next;
}

unsigned long get_unmapped_area(struct file *file, unsigned long addr, unsigned long len,
                                unsigned long pgoff, unsigned long flags)
{
	if (len > USER_ADDR_LIMIT)
		return -ENOMEM;
	struct mm_struct *mm = current->mm;
	unsigned long result = mm->find_free_area(file, addr, len, pgoff, flags);
	if (IS_ERR_VALUE(result))
		return result;
	if (result > USER_ADDR_LIMIT - len)
		return -ENOMEM;
	if (offset_in_page(result))
		return -EINVAL;
	return result;
}

}
