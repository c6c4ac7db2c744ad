// The area index of an address space: the list and the red-black tree in
// address order, each tree node augmented with the largest free gap ending
// at the start of an area of its subtree, lookups, linking and unlinking, and
// the free-range searches (bottom-up and top-down) that use those gaps to
// skip whole subtrees that cannot hold the request.
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/rbtree_augmented.h>
#include <zorva/mm_area.h>

namespace {

inline struct vm_area_struct *node_area(struct rb_tree_node *node)
{
	return node ? rb_entry(node, struct vm_area_struct, vm_tree_node) : nullptr;
}

// The gap that ends at the area's (lowered) start.
unsigned long own_gap(const struct vm_area_struct *area)
{
	unsigned long start = vma_lowered_start(area);
	if (!area->vm_prev_area)
		return start;
	unsigned long prev_end = area->vm_prev_area->vm_end;
	return start > prev_end ? start - prev_end : 0;
}

unsigned long subtree_gap(struct vm_area_struct *area)
{
	unsigned long gap = own_gap(area);
	if (struct vm_area_struct *l = node_area(area->vm_tree_node.left))
		gap = max(gap, l->vm_max_gap);
	if (struct vm_area_struct *r = node_area(area->vm_tree_node.right))
		gap = max(gap, r->vm_max_gap);
	return gap;
}

RB_DECLARE_AUGMENT_OPS(static, vma_gap_ops, struct vm_area_struct, vm_tree_node, unsigned long,
                       vm_max_gap, subtree_gap);

// Recomputes the values from the area up to the root. The walk does not
// stop at an unchanged node: a rotation may already have refreshed the
// area itself while its ancestors still hold values from before.
void gap_propagate(struct vm_area_struct *area)
{
	for (struct rb_tree_node *node = &area->vm_tree_node; node; node = rb_parent(node)) {
		struct vm_area_struct *a = node_area(node);
		a->vm_max_gap = subtree_gap(a);
	}
}

} // namespace

extern "C" {

unsigned long vma_lowered_start(const struct vm_area_struct *area)
{
	unsigned long start = area->vm_start;
	if (area->vm_flags & VM_GROWSDOWN)
		start = start > stack_guard_gap ? start - stack_guard_gap : 0;
	return start;
}

struct vm_area_struct *find_vma(struct mm_struct *mm, unsigned long addr)
{
	struct vm_area_struct *found = nullptr;
	struct rb_tree_node *node = mm->area_tree.node;
	while (node) {
		struct vm_area_struct *area = node_area(node);
		if (area->vm_end > addr) {
			found = area;
			if (area->vm_start <= addr)
				break;
			node = node->left;
		} else {
			node = node->right;
		}
	}
	return found;
}

struct vm_area_struct *find_vma_with_prev(struct mm_struct *mm, unsigned long addr,
                                          struct vm_area_struct **prev)
{
	struct vm_area_struct *area = find_vma(mm, addr);
	if (area) {
		*prev = area->vm_prev_area;
	} else {
		struct rb_tree_node *last = rb_last(&mm->area_tree);
		*prev = node_area(last);
	}
	return area;
}

struct vm_area_struct *find_vma_containing(struct mm_struct *mm, unsigned long addr)
{
	struct vm_area_struct *area = find_vma(mm, addr);
	return area && area->vm_start <= addr ? area : nullptr;
}

int vma_find_links(struct mm_struct *mm, unsigned long start, unsigned long end,
                   struct vm_area_struct **prev, struct rb_tree_node ***link,
                   struct rb_tree_node **parent)
{
	struct rb_tree_node **pos = &mm->area_tree.node, *up = nullptr;
	struct vm_area_struct *before = nullptr;
	while (*pos) {
		up = *pos;
		struct vm_area_struct *area = node_area(up);
		if (area->vm_end > start) {
			if (area->vm_start < end)
				return -ENOMEM;
			pos = &up->left;
		} else {
			before = area;
			pos = &up->right;
		}
	}
	*prev = before;
	*link = pos;
	*parent = up;
	return 0;
}

void vma_gap_update(struct vm_area_struct *area)
{
	gap_propagate(area);
}

void vma_highest_update(struct mm_struct *mm)
{
	struct vm_area_struct *last = node_area(rb_last(&mm->area_tree));
	mm->highest_area_end = last ? last->vm_end : 0;
}

void vma_list_tree_link(struct mm_struct *mm, struct vm_area_struct *area,
                        struct vm_area_struct *prev, struct rb_tree_node **link,
                        struct rb_tree_node *parent)
{
	struct vm_area_struct *next = prev ? prev->vm_next_area : mm->area_list;
	area->vm_prev_area = prev;
	area->vm_next_area = next;
	if (prev)
		prev->vm_next_area = area;
	else
		mm->area_list = area;
	if (next)
		next->vm_prev_area = area;

	// The new node's value is its own gap; the path above it is raised
	// before the rebalancing, which keeps the values through rotations.
	area->vm_max_gap = own_gap(area);
	rb_link_node(&area->vm_tree_node, parent, link);
	if (parent)
		gap_propagate(node_area(parent));
	rb_insert_augmented(&area->vm_tree_node, &mm->area_tree, &vma_gap_ops);
	// The next area's own gap shrank.
	if (next)
		gap_propagate(next);
	else
		mm->highest_area_end = area->vm_end;
	mm->area_count++;
}

void vma_list_tree_unlink(struct mm_struct *mm, struct vm_area_struct *area)
{
	struct vm_area_struct *prev = area->vm_prev_area, *next = area->vm_next_area;
	rb_erase_augmented(&area->vm_tree_node, &mm->area_tree, &vma_gap_ops);
	if (prev)
		prev->vm_next_area = next;
	else
		mm->area_list = next;
	if (next) {
		next->vm_prev_area = prev;
		gap_propagate(next);
	} else {
		mm->highest_area_end = prev ? prev->vm_end : 0;
	}
	area->vm_next_area = area->vm_prev_area = nullptr;
	mm->area_count--;
	mm->area_cache_seq++;
}

unsigned long mmap_search_bottom_up(struct mm_struct *mm, const struct free_area_request *req)
{
	unsigned long search_len = req->length + req->align_mask;
	if (search_len < req->length || req->high_limit < search_len)
		return -ENOMEM;
	unsigned long high_limit = req->high_limit - search_len;
	if (req->low_limit > high_limit)
		return -ENOMEM;
	unsigned long low_limit = req->low_limit + search_len;

	unsigned long gap_start, gap_end;
	struct vm_area_struct *area = node_area(mm->area_tree.node);
	if (!area || area->vm_max_gap < search_len)
		goto check_highest;

	while (true) {
		// Prefer the lowest gap: a left subtree that can hold the request.
		// Its gaps end at or below this area's start (not its lowered
		// start, which a stack's guard gap can push below them).
		gap_end = vma_lowered_start(area);
		if (area->vm_start >= low_limit && area->vm_tree_node.left) {
			struct vm_area_struct *left = node_area(area->vm_tree_node.left);
			if (left->vm_max_gap >= search_len) {
				area = left;
				continue;
			}
		}
		gap_start = area->vm_prev_area ? area->vm_prev_area->vm_end : 0;
	check_current:
		if (gap_start > high_limit)
			return -ENOMEM;
		if (gap_end >= low_limit && gap_end > gap_start && gap_end - gap_start >= search_len)
			goto found;
		if (area->vm_tree_node.right) {
			struct vm_area_struct *right = node_area(area->vm_tree_node.right);
			if (right->vm_max_gap >= search_len) {
				area = right;
				continue;
			}
		}
		// Climb until coming up from a left child: its parent's gap is next.
		while (true) {
			struct rb_tree_node *from = &area->vm_tree_node;
			struct rb_tree_node *up = rb_parent(from);
			if (!up)
				goto check_highest;
			area = node_area(up);
			if (from == up->left) {
				gap_start = area->vm_prev_area ? area->vm_prev_area->vm_end : 0;
				gap_end = vma_lowered_start(area);
				goto check_current;
			}
		}
	}

check_highest:
	gap_start = mm->highest_area_end;
	if (gap_start > high_limit)
		return -ENOMEM;
found:
	if (gap_start < req->low_limit)
		gap_start = req->low_limit;
	gap_start += (req->align_offset - gap_start) & req->align_mask;
	return gap_start;
}

unsigned long mmap_search_top_down(struct mm_struct *mm, const struct free_area_request *req)
{
	unsigned long search_len = req->length + req->align_mask;
	if (search_len < req->length)
		return -ENOMEM;
	unsigned long gap_end = req->high_limit;
	if (gap_end < search_len)
		return -ENOMEM;
	unsigned long high_limit = gap_end - search_len;
	if (req->low_limit > high_limit)
		return -ENOMEM;
	unsigned long low_limit = req->low_limit + search_len;

	unsigned long gap_start = mm->highest_area_end;
	if (gap_start <= high_limit)
		goto found_highest;

	{
		struct vm_area_struct *area = node_area(mm->area_tree.node);
		if (!area || area->vm_max_gap < search_len)
			return -ENOMEM;

		while (true) {
			// Prefer the highest gap: a right subtree that can hold it.
			gap_start = area->vm_prev_area ? area->vm_prev_area->vm_end : 0;
			if (gap_start <= high_limit && area->vm_tree_node.right) {
				struct vm_area_struct *right = node_area(area->vm_tree_node.right);
				if (right->vm_max_gap >= search_len) {
					area = right;
					continue;
				}
			}
		check_current:
			// Nothing lower can end at or above the limit once this area
			// starts below it (its own gap may end lower still).
			gap_end = vma_lowered_start(area);
			if (area->vm_start < low_limit)
				return -ENOMEM;
			if (gap_start <= high_limit && gap_end >= low_limit && gap_end > gap_start &&
			    gap_end - gap_start >= search_len)
				goto found;
			if (area->vm_tree_node.left) {
				struct vm_area_struct *left = node_area(area->vm_tree_node.left);
				if (left->vm_max_gap >= search_len) {
					area = left;
					continue;
				}
			}
			while (true) {
				struct rb_tree_node *from = &area->vm_tree_node;
				struct rb_tree_node *up = rb_parent(from);
				if (!up)
					return -ENOMEM;
				area = node_area(up);
				if (from == up->right) {
					gap_start = area->vm_prev_area ? area->vm_prev_area->vm_end : 0;
					goto check_current;
				}
			}
		}
	}

found:
	if (gap_end > req->high_limit)
		gap_end = req->high_limit;
found_highest:
	gap_end -= req->length;
	gap_end -= (gap_end - req->align_offset) & req->align_mask;
	return gap_end;
}

unsigned long mmap_search(struct mm_struct *mm, const struct free_area_request *req)
{
	return req->top_down ? mmap_search_top_down(mm, req) : mmap_search_bottom_up(mm, req);
}

int vma_tree_validate(struct mm_struct *mm)
{
	int faults = 0, count = 0;
	struct vm_area_struct *prev = nullptr;
	struct rb_tree_node *node = rb_first(&mm->area_tree);
	for (struct vm_area_struct *area = mm->area_list; area; area = area->vm_next_area) {
		if (node_area(node) != area || area->vm_prev_area != prev)
			faults++;
		if (area->vm_start >= area->vm_end || (prev && prev->vm_end > area->vm_start))
			faults++;
		if (area->vm_max_gap != subtree_gap(area))
			faults++;
		prev = area;
		node = node ? rb_next(node) : nullptr;
		count++;
	}
	if (node || count != mm->area_count)
		faults++;
	if (mm->highest_area_end != (prev ? prev->vm_end : 0))
		faults++;
	return faults;
}

}
