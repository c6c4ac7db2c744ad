// Placeholders for services this file's owner provides once it is built.
// Until network namespaces exist a task belongs to none and no new one can
// be made.
#include <zorva/pending.h>
#include <zorva/net_namespace.h>
#include <zorva/err.h>
#include <zorva/errno.h>

extern "C" {

struct net *net_namespace_copy(unsigned long flags, struct user_namespace *user_ns, struct net *old)
{
	TALVEK_PENDING();
	if (flags & 0x40000000UL)
		return (struct net *)ERR_PTR(-EINVAL);
	return old;
}

void __put_net(struct net *net)
{
	TALVEK_PENDING();
}

}
