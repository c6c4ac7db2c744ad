// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/mempolicy.h>

extern "C" {

void numa_policy_init(void)
{
	TALVEK_PENDING();
}

void numa_default_policy_apply(void)
{
	TALVEK_PENDING();
}

}

#include <zorva/gfp.h>
#include <zorva/topology.h>

// Until memory policies exist every task runs under the default policy:
// allocate on the running CPU's node.
extern "C" struct page *alloc_pages_current(gfp_t gfp, unsigned int order)
{
	TALVEK_PENDING();
	return __alloc_pages_nodemask(gfp, order, numa_node_id(), nullptr);
}

#include <zorva/err.h>
#include <zorva/errno.h>

extern "C" {

// Tasks carry no policy of their own until the policies exist.
struct mempolicy *mpol_duplicate(struct mempolicy *pol)
{
	if (!pol)
		return nullptr;
	TALVEK_PENDING();
	return (struct mempolicy *)ERR_PTR(-ENOMEM);
}

void mpol_release(struct mempolicy *pol)
{
	if (pol)
		TALVEK_PENDING();
}

void mpol_task_policy_drop(struct task_struct *task)
{
	TALVEK_PENDING();
}

}
