// Sets of areas for the per-CPU allocator's chunks: one area per group of
// the first chunk's layout, at fixed offsets from a common base, placed as
// high in the vmalloc range as they fit. The search starts below
// vmap_pcpu_hole (the highest end known to be usable) and moves the base down
// past every range that collides with one of the areas, until a whole round
// over the areas finds no collision.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/slab.h>
#include <zorva/log2.h>
#include "vmalloc_internal.h"

namespace {

inline struct vmap_area *va_or_null(struct rb_tree_node *n)
{
	return n ? rb_entry(n, struct vmap_area, rb_node) : nullptr;
}

// The ranges on either side of end: next is the first range that ends
// above end, prev the last that ends at or below it. False on an empty
// tree.
bool find_next_prev(unsigned long end, struct vmap_area **pnext, struct vmap_area **pprev)
{
	struct vmap_area *va = nullptr;
	for (struct rb_tree_node *n = vmap_area_root.node; n;) {
		va = rb_entry(n, struct vmap_area, rb_node);
		if (end < va->va_end)
			n = n->left;
		else if (end > va->va_end)
			n = n->right;
		else
			break;
	}
	if (!va)
		return false;
	if (va->va_end > end) {
		*pnext = va;
		*pprev = va_or_null(rb_prev(&va->rb_node));
	} else {
		*pprev = va;
		*pnext = va_or_null(rb_next(&va->rb_node));
	}
	return true;
}

// The highest aligned end usable below next, stepping next and prev down
// over ranges that end above it.
unsigned long determine_end(struct vmap_area **pnext, struct vmap_area **pprev, unsigned long align)
{
	const unsigned long vmalloc_end = VMALLOC_END & ~(align - 1);
	unsigned long addr = *pnext ? min((*pnext)->va_start & ~(align - 1), vmalloc_end) : vmalloc_end;
	while (*pprev && (*pprev)->va_end > addr) {
		*pnext = *pprev;
		*pprev = va_or_null(rb_prev(&(*pnext)->rb_node));
	}
	return addr;
}

void free_records(struct vmap_area **vas, struct vm_kernel_area **vms, int count)
{
	for (int i = 0; i < count; i++) {
		kfree(vas[i]);
		kfree(vms[i]);
	}
	kfree(vas);
	kfree(vms);
}

} // namespace

extern "C" {

struct vm_kernel_area **vm_area_reserve_pcpu_set(const unsigned long *offsets,
                                                 const unsigned long *sizes, int count,
                                                 unsigned long align)
{
	const unsigned long vmalloc_start = ALIGN(VMALLOC_START, align);
	const unsigned long vmalloc_end = VMALLOC_END & ~(align - 1);

	BUG_ON((align & ~PAGE_MASK) || !is_power_of_2(align));

	// Check the layout and find the area that starts highest.
	int last_area = 0;
	for (int area = 0; area < count; area++) {
		unsigned long start = offsets[area], end = start + sizes[area];
		BUG_ON(!IS_ALIGNED(offsets[area], align));
		BUG_ON(!IS_ALIGNED(sizes[area], align));
		if (start > offsets[last_area])
			last_area = area;
		for (int other = 0; other < count; other++) {
			if (other == area)
				continue;
			unsigned long start2 = offsets[other], end2 = start2 + sizes[other];
			BUG_ON(start2 >= start && start2 < end);
			BUG_ON(end2 <= end && end2 > start);
		}
	}
	const unsigned long last_end = offsets[last_area] + sizes[last_area];
	if (WARN_ON(vmalloc_end - vmalloc_start < last_end))
		return nullptr;

	auto vms = (struct vm_kernel_area **)kzalloc(count * sizeof(void *), GFP_KERNEL);
	auto vas = (struct vmap_area **)kzalloc(count * sizeof(void *), GFP_KERNEL);
	if (!vas || !vms) {
		kfree(vas);
		kfree(vms);
		return nullptr;
	}
	for (int area = 0; area < count; area++) {
		vas[area] = (struct vmap_area *)kzalloc(sizeof(struct vmap_area), GFP_KERNEL);
		vms[area] = (struct vm_kernel_area *)kzalloc(sizeof(struct vm_kernel_area), GFP_KERNEL);
		if (!vas[area] || !vms[area]) {
			free_records(vas, vms, count);
			return nullptr;
		}
	}

	bool purged = false;
	unsigned long base;
retry:
	spin_lock(&vmap_area_lock);
	{
		// Scan from the top, beginning with the highest area.
		int area = last_area, term_area = last_area;
		unsigned long start = offsets[area], end = start + sizes[area];
		struct vmap_area *next = nullptr, *prev = nullptr;

		if (!find_next_prev(vmap_pcpu_hole, &next, &prev)) {
			base = vmalloc_end - last_end;
			goto found;
		}
		base = determine_end(&next, &prev, align) - end;

		for (;;) {
			BUG_ON(next && next->va_end <= base + end);
			BUG_ON(prev && prev->va_end > base + end);

			// The base may have wrapped below zero: compare with last_end
			// added on both sides.
			if (base + last_end < vmalloc_start + last_end) {
				spin_unlock(&vmap_area_lock);
				if (!purged) {
					vmap_purge_all();
					purged = true;
					goto retry;
				}
				free_records(vas, vms, count);
				return nullptr;
			}

			// The next range overlaps: move the base right below it.
			if (next && next->va_start < base + end) {
				base = determine_end(&next, &prev, align) - end;
				term_area = area;
				continue;
			}

			// The previous range overlaps: step both down and move the
			// base below the new next.
			if (prev && prev->va_end > base + start) {
				next = prev;
				prev = va_or_null(rb_prev(&next->rb_node));
				base = determine_end(&next, &prev, align) - end;
				term_area = area;
				continue;
			}

			// This area fits; on to the one before it, until a whole
			// round has fitted without moving the base.
			area = (area + count - 1) % count;
			if (area == term_area)
				break;
			start = offsets[area];
			end = start + sizes[area];
			find_next_prev(base + end, &next, &prev);
		}
	}
found:
	for (int area = 0; area < count; area++) {
		struct vmap_area *va = vas[area];
		va->va_start = base + offsets[area];
		va->va_end = va->va_start + sizes[area];
		vmap_area_insert(va);
	}
	vmap_pcpu_hole = base + offsets[last_area];
	spin_unlock(&vmap_area_lock);

	for (int area = 0; area < count; area++)
		vmap_area_attach(vas[area], vms[area], VMAREA_ALLOC, (const void *)vm_area_reserve_pcpu_set);
	kfree(vas);
	return vms;
}

void vm_area_release_pcpu_set(struct vm_kernel_area **areas, int count)
{
	for (int i = 0; i < count; i++)
		free_vm_area(areas[i]);
	kfree(areas);
}

}
