// Network namespaces as the task core sees them.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct net;
struct user_namespace;

__BEGIN_C
// The old namespace with a reference unless CF_NEWNET asks for a new one;
// an error pointer on failure.
struct net *net_namespace_copy(unsigned long flags, struct user_namespace *user_ns, struct net *old);
void __put_net(struct net *net);
__END_C
