// RCU on the host: callbacks wait until the test ends a grace period.
#include <cstddef>
#include <vector>
#include "host_services.h"
#include <zorva/rcupdate.h>

static std::vector<struct rcu_head *> pending;

extern "C" void call_rcu(struct rcu_head *head, rcu_callback_t func)
{
	head->func = func;
	pending.push_back(head);
}

size_t host_rcu_pending() { return pending.size(); }

void host_rcu_barrier()
{
	std::vector<struct rcu_head *> now;
	now.swap(pending);
	for (struct rcu_head *head : now)
		head->func(head);
}
