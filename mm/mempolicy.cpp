// NUMA memory policies: the policy record (creation, copies, references,
// comparison), its node mask from user input, and the node choice of each
// allocation (prefer, bind, interleave by task or by offset in an area).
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
#include "mempolicy_internal.h"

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

bool mpol_set_nodemask(struct mempolicy *pol, const nodemask_t *user, int *err)
{
	*err = set_nodemask(pol, user);
	return !*err;
}

struct mempolicy *mpol_default(void) { return &default_policy; }

void __init mpol_boot_setup(void)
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
}

}
