// NUMA memory policies: on which nodes the pages of a task or of an area
// are allocated (prefer, bind, interleave, local), the system calls that set
// and query them, and the allocations made under them.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/nodemask.h>
#include <zorva/atomic.h>

struct task_struct;
struct vm_area_struct;
struct page;

// Modes (user ABI).
#define MPOL_DEFAULT 0
#define MPOL_PREFERRED 1
#define MPOL_BIND 2
#define MPOL_INTERLEAVE 3
#define MPOL_LOCAL 4
#define MPOL_MAX 5
// User flags in the high bits of the mode word.
#define MPOL_F_STATIC_NODES 0x8000
#define MPOL_F_RELATIVE_NODES 0x4000
#define MPOL_MODE_FLAGS (MPOL_F_STATIC_NODES | MPOL_F_RELATIVE_NODES)
// Internal flags.
#define MPOL_F_SHARED 0x1
#define MPOL_F_LOCAL 0x2
#define MPOL_F_MOF 0x8
#define MPOL_F_MORON 0x10
// mbind flags.
#define MPOL_MF_STRICT 0x1
#define MPOL_MF_MOVE 0x2
#define MPOL_MF_MOVE_ALL 0x4
#define MPOL_MF_VALID (MPOL_MF_STRICT | MPOL_MF_MOVE | MPOL_MF_MOVE_ALL)
// get_mempolicy flags.
#define MPOL_F_NODE 0x1
#define MPOL_F_ADDR 0x2
#define MPOL_F_MEMS_ALLOWED 0x4

struct mempolicy {
	atomic_t refcnt;
	unsigned short mode;
	unsigned short flags;
	union {
		short preferred_node;
		nodemask_t nodes;
	} v;
	// The user's mask (static or relative policies), else the allowed
	// nodes when the policy was made.
	nodemask_t user_nodemask;
};

__BEGIN_C
void numa_policy_init(void);
void numa_default_policy_apply(void);
struct mempolicy *mpol_new(unsigned short mode, unsigned short flags, nodemask_t *nodes);
// Fork and splits: a copy of the policy, none, or an error pointer.
struct mempolicy *mpol_dup(struct mempolicy *pol);
void mpol_release(struct mempolicy *pol);
bool mpol_same(const struct mempolicy *a, const struct mempolicy *b);
// Exit: takes the task's policy away and releases it.
void mpol_task_policy_drop(struct task_struct *task);
// A page for a fault in an area at addr, under the area's or the task's
// policy.
struct page *alloc_pages_for_area(gfp_t gfp, unsigned int order, struct vm_area_struct *area,
                                  unsigned long addr, int node);
// The node an interleave policy gives the page at addr of the area.
unsigned int interleave_node_for_offset(const struct mempolicy *pol, unsigned long offset);
long sys_mbind(unsigned long start, unsigned long len, unsigned long mode,
               const unsigned long __user *nmask, unsigned long maxnode, unsigned int flags);
long sys_set_mempolicy(int mode, const unsigned long __user *nmask, unsigned long maxnode);
long sys_get_mempolicy(int __user *policy, unsigned long __user *nmask, unsigned long maxnode,
                       unsigned long addr, unsigned long flags);
__END_C
