// The interval tree of the areas mapping a file: its rotation callback.
#include <zorva/rbtree.h>
#include <zorva/mm_types.h>
#include <zorva/kernel.h>
#include "internal.h"

namespace {

struct vm_area_struct *itree_vma(struct rb_tree_node *node)
{
	return container_of(node, struct vm_area_struct, vm_file_node);
}

// The last page offset in the file that the area maps.
unsigned long vma_last_pgoff(const struct vm_area_struct *vma)
{
	return vma->vm_page_offset + ((vma->vm_end - vma->vm_start) >> PAGE_SHIFT) - 1;
}

} // namespace

extern "C" {

// new_node took old_node's place as the root of a subtree: it inherits the
// subtree's maximum, and old_node's is recomputed from its own area and its
// new children.
void vma_itree_rotate(struct rb_tree_node *old_node, struct rb_tree_node *new_node)
{
	struct vm_area_struct *old_vma = itree_vma(old_node);
	itree_vma(new_node)->vm_file_node_last = old_vma->vm_file_node_last;
	unsigned long last = vma_last_pgoff(old_vma);
	if (old_node->left)
		last = max(last, itree_vma(old_node->left)->vm_file_node_last);
	if (old_node->right)
		last = max(last, itree_vma(old_node->right)->vm_file_node_last);
	old_vma->vm_file_node_last = last;
}

}
