// NUMA memory policies: the policy record and its creation from user input,
// the node choice of each allocation (prefer, bind, interleave by task or by
// offset in an area), the per-area policies that mbind installs, the task
// policy of set_mempolicy and the queries of get_mempolicy, and the boot
// set-up (the caches, one policy per node, the boot task interleaved).
// Cpusets are not built: the allowed nodes are the nodes with memory.
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/sched.h>
#include <zorva/spinlock.h>
#include <zorva/rwsem.h>
#include <zorva/capability.h>
#include <zorva/uaccess.h>
#include <zorva/printk.h>
#include <zorva/gfp.h>
#include <zorva/mmzone.h>
#include <zorva/topology.h>
#include <zorva/mempolicy.h>
#include <zorva/vmstat.h>
#include <zorva/swap.h>
#include <zorva/mm_area.h>
#include <zorva/mm_memory.h>

namespace {

struct kmem_cache *policy_cache;
struct kmem_cache *sn_cache;
bool policies_ready;

// Prefer with the local flag: the default of every task without a policy.
struct mempolicy default_policy = {{1}, MPOL_PREFERRED, MPOL_F_LOCAL, {}, {}};
struct mempolicy preferred_node_policy[MAX_NUMNODES];

inline u64 mask_word(const nodemask_t *m) { return m->bits[0]; }
inline bool mask_empty(const nodemask_t *m) { return !m->bits[0]; }
inline int mask_weight(const nodemask_t *m) { return __builtin_popcountl(m->bits[0]); }
inline int mask_first(const nodemask_t *m) { return m->bits[0] ? __builtin_ctzl(m->bits[0]) : MAX_NUMNODES; }

nodemask_t allowed_nodes(void)
{
	return node_states[N_MEMORY];
}

// Bit n of the user's mask goes to the (n mod count)-th allowed node.
nodemask_t fold_relative(const nodemask_t *user, const nodemask_t *allowed)
{
	nodemask_t out = {};
	int count = mask_weight(allowed);
	if (!count)
		return out;
	for (int n = 0; n < MAX_NUMNODES; n++) {
		if (!node_isset(n, user))
			continue;
		int pos = n % count, node = -1;
		for (int i = 0; i <= pos; i++)
			node = (int)__next_node_in(node, allowed);
		node_set(node, &out);
	}
	return out;
}

// Sets the policy's nodes from the user's mask within the allowed nodes.
int set_nodemask(struct mempolicy *pol, const nodemask_t *user)
{
	if (!pol)
		return 0;
	nodemask_t allowed = allowed_nodes();
	nodemask_t eff;
	if (pol->mode == MPOL_PREFERRED && (!user || mask_empty(user))) {
		pol->flags |= MPOL_F_LOCAL;
		return 0;
	}
	if (pol->flags & MPOL_F_RELATIVE_NODES)
		eff = fold_relative(user, &allowed);
	else
		eff.bits[0] = mask_word(user) & mask_word(&allowed);
	pol->user_nodemask = (pol->flags & MPOL_MODE_FLAGS) ? *user : allowed;
	if (mask_empty(&eff))
		return -EINVAL;
	if (pol->mode == MPOL_PREFERRED)
		pol->v.preferred_node = (short)mask_first(&eff);
	else
		pol->v.nodes = eff;
	return 0;
}

// The policy in force for the current task.
struct mempolicy *current_policy(void)
{
	struct mempolicy *pol = current->mempolicy;
	if (pol)
		return pol;
	int node = numa_node_id();
	if (policies_ready && node >= 0 && node < MAX_NUMNODES && preferred_node_policy[node].mode)
		return &preferred_node_policy[node];
	return &default_policy;
}

unsigned int interleave_next(struct mempolicy *pol)
{
	struct task_struct *me = current;
	unsigned int next = __next_node_in(me->il_prev, &pol->v.nodes);
	if (next < MAX_NUMNODES)
		me->il_prev = (short)next;
	return next;
}

int policy_node(gfp_t gfp, struct mempolicy *pol, int node)
{
	if (pol->mode == MPOL_PREFERRED && !(pol->flags & MPOL_F_LOCAL))
		return pol->v.preferred_node;
	WARN_ON_ONCE(pol->mode == MPOL_BIND && (gfp & __GFP_THISNODE));
	return node;
}

nodemask_t *policy_nodemask(gfp_t gfp, struct mempolicy *pol)
{
	return pol->mode == MPOL_BIND ? &pol->v.nodes : nullptr;
}

struct page *alloc_interleave(gfp_t gfp, unsigned int order, unsigned int node)
{
	struct page *page = __alloc_pages_nodemask(gfp, order, (int)node, nullptr);
	if (page && page_to_nid(page) == (int)node)
		__inc_numa_counter(page_zone(page), NUMA_INTERLEAVE_HIT);
	return page;
}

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
	if (pol == &default_policy)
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
	int err = set_nodemask(pol, nodes);
	if (err) {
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

struct mempolicy *mpol_new(unsigned short mode, unsigned short flags, nodemask_t *nodes)
{
	bool empty = !nodes || mask_empty(nodes);
	if (mode == MPOL_DEFAULT) {
		if (!empty)
			return (struct mempolicy *)ERR_PTR(-EINVAL);
		return nullptr;
	}
	if (mode == MPOL_PREFERRED) {
		if (empty && (flags & MPOL_MODE_FLAGS))
			return (struct mempolicy *)ERR_PTR(-EINVAL);
	} else if (mode == MPOL_LOCAL) {
		if (!empty || (flags & MPOL_MODE_FLAGS))
			return (struct mempolicy *)ERR_PTR(-EINVAL);
		mode = MPOL_PREFERRED;
	} else if (empty) {
		return (struct mempolicy *)ERR_PTR(-EINVAL);
	}
	auto *pol = (struct mempolicy *)kmem_cache_alloc(policy_cache, GFP_KERNEL | __GFP_ZERO);
	if (!pol)
		return (struct mempolicy *)ERR_PTR(-ENOMEM);
	atomic_set(&pol->refcnt, 1);
	pol->mode = mode;
	pol->flags = flags;
	return pol;
}

struct mempolicy *mpol_dup(struct mempolicy *old)
{
	if (!old)
		return nullptr;
	auto *pol = (struct mempolicy *)kmem_cache_alloc(policy_cache, GFP_KERNEL);
	if (!pol)
		return (struct mempolicy *)ERR_PTR(-ENOMEM);
	if (old == current->mempolicy) {
		task_lock(current);
		*pol = *old;
		task_unlock(current);
	} else {
		*pol = *old;
	}
	atomic_set(&pol->refcnt, 1);
	return pol;
}

void mpol_release(struct mempolicy *pol)
{
	if (!pol || pol == &default_policy)
		return;
	if (pol >= preferred_node_policy && pol < preferred_node_policy + MAX_NUMNODES)
		return;
	if (atomic_dec_and_test(&pol->refcnt))
		kmem_cache_free(policy_cache, pol);
}

bool mpol_same(const struct mempolicy *a, const struct mempolicy *b)
{
	if (a == b)
		return true;
	if (!a || !b || a->mode != b->mode || a->flags != b->flags)
		return false;
	if (a->flags & MPOL_MODE_FLAGS && mask_word(&a->user_nodemask) != mask_word(&b->user_nodemask))
		return false;
	switch (a->mode) {
	case MPOL_BIND:
	case MPOL_INTERLEAVE:
		return mask_word(&a->v.nodes) == mask_word(&b->v.nodes);
	case MPOL_PREFERRED:
		if (a->flags & MPOL_F_LOCAL)
			return true;
		return a->v.preferred_node == b->v.preferred_node;
	default:
		return false;
	}
}

void mpol_task_policy_drop(struct task_struct *task)
{
	task_lock(task);
	struct mempolicy *pol = task->mempolicy;
	task->mempolicy = nullptr;
	task_unlock(task);
	mpol_release(pol);
}

unsigned int interleave_node_for_offset(const struct mempolicy *pol, unsigned long offset)
{
	int count = mask_weight(&pol->v.nodes);
	if (!count)
		return (unsigned int)numa_node_id();
	unsigned int target = (unsigned int)offset % (unsigned int)count;
	int node = mask_first(&pol->v.nodes);
	for (unsigned int i = 0; i < target; i++)
		node = (int)__next_node_in(node, &pol->v.nodes);
	return (unsigned int)node;
}

struct page *alloc_pages_current(gfp_t gfp, unsigned int order)
{
	struct mempolicy *pol = &default_policy;
	if (!in_interrupt() && !(gfp & __GFP_THISNODE))
		pol = current_policy();
	if (pol->mode == MPOL_INTERLEAVE)
		return alloc_interleave(gfp, order, interleave_next(pol));
	return __alloc_pages_nodemask(gfp, order, policy_node(gfp, pol, numa_node_id()),
	                              policy_nodemask(gfp, pol));
}

struct page *alloc_pages_for_area(gfp_t gfp, unsigned int order, struct vm_area_struct *area,
                                  unsigned long addr, int node)
{
	struct mempolicy *pol = nullptr;
	bool shared = false;
	if (area) {
		if (area->vm_area_ops && area->vm_area_ops->policy_get) {
			pol = area->vm_area_ops->policy_get(area, addr);
			shared = pol && (pol->flags & MPOL_F_SHARED);
		} else {
			pol = area->vm_mempolicy;
		}
	}
	if (!pol)
		pol = current_policy();
	struct page *page;
	if (pol->mode == MPOL_INTERLEAVE) {
		unsigned int shift = PAGE_SHIFT + order;
		unsigned long offset = (area->vm_page_offset >> (shift - PAGE_SHIFT)) +
		                       ((addr - area->vm_start) >> shift);
		page = alloc_interleave(gfp, order, interleave_node_for_offset(pol, offset));
	} else {
		page = __alloc_pages_nodemask(gfp, order, policy_node(gfp, pol, node),
		                              policy_nodemask(gfp, pol));
	}
	if (shared)
		mpol_release(pol);
	return page;
}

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
	err = set_nodemask(pol, &nodes);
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
		nodes = allowed_nodes();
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
		pol = &default_policy;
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
		mode = pol == &default_policy ? 0 : (pol->mode | (pol->flags & MPOL_MODE_FLAGS));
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
	policy_cache = kmem_cache_create("numa_policy", sizeof(struct mempolicy), 0, SLAB_PANIC, nullptr);
	sn_cache = kmem_cache_create("shared_policy_node", 64, 0, SLAB_PANIC, nullptr);
	for (int nid = 0; nid < MAX_NUMNODES; nid++) {
		struct mempolicy *pol = &preferred_node_policy[nid];
		atomic_set(&pol->refcnt, 1);
		pol->mode = MPOL_PREFERRED;
		pol->flags = MPOL_F_MOF | MPOL_F_MORON;
		pol->v.preferred_node = (short)nid;
	}
	policies_ready = true;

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
