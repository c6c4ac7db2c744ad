// Between the policy record's file and the policy system calls.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/nodemask.h>

struct mempolicy;

__BEGIN_C
// Sets the policy's nodes from the user's mask (task lock held); false
// with the error in *err.
bool mpol_set_nodemask(struct mempolicy *pol, const nodemask_t *user, int *err);
// The default policy: prefer the local node.
struct mempolicy *mpol_default(void);
// The policy caches and the per-node policies.
void mpol_boot_setup(void);
__END_C
