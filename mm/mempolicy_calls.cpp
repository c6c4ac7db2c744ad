// The NUMA policy system calls: set_mempolicy (the task's policy), mbind
// (the policies of the areas of a range, splitting and merging them) and
// get_mempolicy (a policy, the node of a page, the allowed nodes), and the
// policy set-up at boot (one policy per node, the boot task interleaved
// over the nodes with memory).
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/sched.h>
#include <zorva/spinlock.h>
#include <zorva/rwsem.h>
#include <zorva/capability.h>
#include <zorva/uaccess.h>
#include <zorva/printk.h>
#include <zorva/mmzone.h>
#include <zorva/mempolicy.h>
#include <zorva/swap.h>
#include <zorva/mm_area.h>
#include <zorva/mm_memory.h>
#include "mempolicy_internal.h"

namespace {

inline bool mask_empty(const nodemask_t *m) { return !m->bits[0]; }
inline int mask_weight(const nodemask_t *m) { return __builtin_popcountl(m->bits[0]); }

// Reads a user node mask of maxnode bits; see sys_set_mempolicy.
int get_nodes(nodemask_t *nodes, const unsigned long __user *nmask, unsigned long maxnode)
{
	*nodes = {};
	maxnode--;
	if (maxnode == 0 || !nmask)
		return 0;
	if (maxnode > PAGE_SIZE * 8)
		return -EINVAL;
	unsigned long words = (maxnode + 63) / 64;
	unsigned long endmask = (maxnode % 64) ? (1UL << (maxnode % 64)) - 1 : ~0UL;
	// Bits beyond the nodes supported must all be clear.
	for (unsigned long k = 1; k < words; k++) {
		unsigned long t;
		if (copy_from_user(&t, nmask + k, sizeof(t)))
			return -EFAULT;
		if (k == words - 1 ? (t & endmask) : t)
			return -EINVAL;
	}
	unsigned long first;
	if (copy_from_user(&first, nmask, sizeof(first)))
		return -EFAULT;
	if (words == 1)
		first &= endmask;
	nodes->bits[0] = first;
	return 0;
}

int copy_nodes_to_user(unsigned long __user *mask, unsigned long maxnode, const nodemask_t *nodes)
{
	unsigned long copy = ALIGN(maxnode - 1, 64) / 8;
	if (copy > PAGE_SIZE)
		return -EINVAL;
	if (copy > sizeof(nodemask_t)) {
		unsigned long zero = 0;
		for (unsigned long off = sizeof(nodemask_t); off < copy; off += sizeof(zero))
			if (copy_to_user((char __user *)mask + off, &zero, sizeof(zero)))
				return -EFAULT;
		copy = sizeof(nodemask_t);
	}
	return copy_to_user(mask, nodes, copy) ? -EFAULT : 0;
}

void policy_query_nodes(const struct mempolicy *pol, nodemask_t *nodes)
{
	*nodes = {};
	if (pol == mpol_default())
		return;
	switch (pol->mode) {
	case MPOL_BIND:
	case MPOL_INTERLEAVE:
		*nodes = pol->v.nodes;
		break;
	case MPOL_PREFERRED:
		if (!(pol->flags & MPOL_F_LOCAL))
			node_set(pol->v.preferred_node, nodes);
		break;
	}
}

// Gives the areas of [start, end) the policy, splitting or merging them.
int mbind_range(struct mm_struct *mm, unsigned long start, unsigned long end,
                struct mempolicy *new_pol)
{
	struct vm_area_struct *prev;
	struct vm_area_struct *area = find_vma_with_prev(mm, start, &prev);
	if (!area || area->vm_start > start)
		return -EFAULT;
	if (start > area->vm_start)
		prev = area;
	for (; area && area->vm_start < end; prev = area, area = area->vm_next_area) {
		unsigned long vmstart = max(start, area->vm_start);
		unsigned long vmend = min(end, area->vm_end);
		if (mpol_same(area->vm_mempolicy, new_pol))
			continue;
		unsigned long pgoff = area->vm_page_offset + ((vmstart - area->vm_start) >> PAGE_SHIFT);
		struct vm_area_struct *merged =
		    vma_try_merge(mm, prev, vmstart, vmend, area->vm_flags, area->vm_anon,
		                  area->vm_backing_file, pgoff, new_pol, area->vm_uffd_ctx);
		if (merged) {
			area = merged;
			if (mpol_same(area->vm_mempolicy, new_pol))
				continue;
		} else {
			if (area->vm_start != vmstart) {
				int err = vma_split_at(mm, area, vmstart, 1);
				if (err)
					return err;
			}
			if (area->vm_end != vmend) {
				int err = vma_split_at(mm, area, vmend, 0);
				if (err)
					return err;
			}
		}
		struct mempolicy *copy = mpol_dup(new_pol);
		if (IS_ERR(copy))
			return PTR_ERR(copy);
		if (area->vm_area_ops && area->vm_area_ops->policy_set) {
			int err = area->vm_area_ops->policy_set(area, copy);
			if (err) {
				mpol_release(copy);
				return err;
			}
		}
		struct mempolicy *old = area->vm_mempolicy;
		area->vm_mempolicy = copy;
		mpol_release(old);
	}
	return 0;
}

// A mode word's mode and flags; -EINVAL for unknown modes or both flags.
int split_mode(unsigned long word, unsigned short *mode, unsigned short *flags)
{
	*flags = (unsigned short)(word & MPOL_MODE_FLAGS);
	*mode = (unsigned short)(word & ~(unsigned long)MPOL_MODE_FLAGS);
	if (word >> 32 || *mode >= MPOL_MAX)
		return -EINVAL;
	if ((*flags & MPOL_F_STATIC_NODES) && (*flags & MPOL_F_RELATIVE_NODES))
		return -EINVAL;
	return 0;
}

// Makes a new policy the current task's own.
int do_set_mempolicy(unsigned short mode, unsigned short flags, nodemask_t *nodes)
{
	struct mempolicy *pol = mpol_new(mode, flags, nodes);
	if (IS_ERR(pol))
		return PTR_ERR(pol);
	struct task_struct *me = current;
	task_lock(me);
	int err;
	if (!mpol_set_nodemask(pol, nodes, &err)) {
		task_unlock(me);
		mpol_release(pol);
		return err;
	}
	struct mempolicy *old = me->mempolicy;
	me->mempolicy = pol;
	if (pol && pol->mode == MPOL_INTERLEAVE)
		me->il_prev = MAX_NUMNODES - 1;
	task_unlock(me);
	mpol_release(old);
	return 0;
}

} // namespace

extern "C" {

long sys_set_mempolicy(int mode_word, const unsigned long __user *nmask, unsigned long maxnode)
{
	unsigned short mode, flags;
	if (split_mode((unsigned long)(unsigned int)mode_word, &mode, &flags))
		return -EINVAL;
	nodemask_t nodes;
	int err = get_nodes(&nodes, nmask, maxnode);
	if (err)
		return err;
	return do_set_mempolicy(mode, flags, &nodes);
}

long sys_mbind(unsigned long start, unsigned long len, unsigned long mode_word,
               const unsigned long __user *nmask, unsigned long maxnode, unsigned int flags)
{
	unsigned short mode, mode_flags;
	if (split_mode(mode_word, &mode, &mode_flags))
		return -EINVAL;
	nodemask_t nodes;
	int err = get_nodes(&nodes, nmask, maxnode);
	if (err)
		return err;
	if (flags & ~(unsigned int)MPOL_MF_VALID)
		return -EINVAL;
	if ((flags & MPOL_MF_MOVE_ALL) && !capable(CAP_SYS_NICE))
		return -EPERM;
	if (start & ~PAGE_MASK)
		return -EINVAL;
	if (mode == MPOL_DEFAULT)
		flags &= ~MPOL_MF_STRICT;
	len = PAGE_ALIGN(len);
	unsigned long end = start + len;
	if (end < start)
		return -EINVAL;
	if (end == start)
		return 0;
	struct mempolicy *pol = mpol_new(mode, mode_flags, &nodes);
	if (IS_ERR(pol))
		return PTR_ERR(pol);
	struct mm_struct *mm = current->mm;
	if (down_write_killable(&mm->mmap_sem)) {
		mpol_release(pol);
		return -EINTR;
	}
	task_lock(current);
	mpol_set_nodemask(pol, &nodes, &err);
	task_unlock(current);
	if (!err) {
		// The default policy may cover holes; any other needs the range
		// mapped throughout.
		if (pol) {
			unsigned long at = start;
			for (struct vm_area_struct *a = find_vma(mm, start); at < end; a = a->vm_next_area) {
				if (!a || a->vm_start > at) {
					err = -EFAULT;
					break;
				}
				at = a->vm_end;
			}
		}
		// Pages already placed stay where they are: moving them waits
		// for page migration, and strict binding reports them.
		if (!err)
			err = mbind_range(mm, start, end, pol);
	}
	up_write(&mm->mmap_sem);
	mpol_release(pol);
	return err;
}

long sys_get_mempolicy(int __user *policy, unsigned long __user *nmask, unsigned long maxnode,
                       unsigned long addr, unsigned long flags)
{
	if (nmask && maxnode < MAX_NUMNODES)
		return -EINVAL;
	if (flags & ~(unsigned long)(MPOL_F_NODE | MPOL_F_ADDR | MPOL_F_MEMS_ALLOWED))
		return -EINVAL;
	nodemask_t nodes = {};
	int mode = 0;
	struct mm_struct *mm = current->mm;
	struct mempolicy *pol = current->mempolicy;
	bool locked = false;
	if (flags & MPOL_F_MEMS_ALLOWED) {
		if (flags & (MPOL_F_NODE | MPOL_F_ADDR))
			return -EINVAL;
		nodes = node_states[N_MEMORY];
		goto copy;
	}
	if (flags & MPOL_F_ADDR) {
		if (!mm)
			return -EFAULT;
		down_read(&mm->mmap_sem);
		locked = true;
		struct vm_area_struct *area = find_vma_containing(mm, addr);
		if (!area) {
			up_read(&mm->mmap_sem);
			return -EFAULT;
		}
		pol = area->vm_area_ops && area->vm_area_ops->policy_get
		          ? area->vm_area_ops->policy_get(area, addr)
		          : area->vm_mempolicy;
	} else if (addr) {
		return -EINVAL;
	}
	if (!pol)
		pol = mpol_default();
	if (flags & MPOL_F_NODE) {
		if (flags & MPOL_F_ADDR) {
			struct page *page;
			up_read(&mm->mmap_sem);
			locked = false;
			int got = get_user_pages_fast(addr, 1, 0, &page);
			if (got < 0)
				return got;
			if (got != 1)
				return -EFAULT;
			mode = page_to_nid(page);
			put_page(page);
		} else if (pol == current->mempolicy && pol->mode == MPOL_INTERLEAVE) {
			mode = (int)__next_node_in(current->il_prev, &pol->v.nodes);
		} else {
			return -EINVAL;
		}
	} else {
		mode = pol == mpol_default() ? 0 : (pol->mode | (pol->flags & MPOL_MODE_FLAGS));
	}
	if (pol->flags & MPOL_MODE_FLAGS)
		nodes = pol->user_nodemask;
	else
		policy_query_nodes(pol, &nodes);
	if (locked)
		up_read(&mm->mmap_sem);
copy:
	if (policy && copy_to_user(policy, &mode, sizeof(int)))
		return -EFAULT;
	if (nmask)
		return copy_nodes_to_user(nmask, maxnode, &nodes);
	return 0;
}

void __init numa_policy_init(void)
{
	mpol_boot_setup();

	// The boot task interleaves over the nodes with at least 16 MiB.
	nodemask_t interleave = {};
	int largest = 0;
	unsigned long largest_pages = 0;
	for (int nid = 0; nid < MAX_NUMNODES; nid++) {
		if (!node_state(nid, N_MEMORY) || !NODE_DATA(nid))
			continue;
		unsigned long pages = NODE_DATA(nid)->node_present_pages;
		if (pages > largest_pages) {
			largest_pages = pages;
			largest = nid;
		}
		if ((pages << PAGE_SHIFT) >= (16UL << 20))
			node_set(nid, &interleave);
	}
	if (mask_empty(&interleave))
		node_set(largest, &interleave);
	if (do_set_mempolicy(MPOL_INTERLEAVE, 0, &interleave))
		printk(KERN_ERR "mempolicy: %s: interleaving failed\n", "numa_policy_init");
}

// The first user process starts under the default policy.
void numa_default_policy_apply(void)
{
	do_set_mempolicy(MPOL_DEFAULT, 0, nullptr);
}

}
