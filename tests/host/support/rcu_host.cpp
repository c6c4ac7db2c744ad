// RCU on the host: read sections do nothing (tests run on one thread), and
// callbacks wait in a queue until the test ends the "grace period" with
// host_rcu_flush(), so that freed objects stay readable as long as they
// would in the kernel.
#include <vector>
#include "host_support.h"
#include <zorva/rcupdate.h>

static std::vector<rcu_head *> g_pending;

extern "C" void rcu_read_lock(void) {}
extern "C" void rcu_read_unlock(void) {}

extern "C" void call_rcu(struct rcu_head *head, rcu_callback_t func)
{
	head->func = func;
	g_pending.push_back(head);
}

size_t host_rcu_flush()
{
	size_t n = 0;
	while (!g_pending.empty()) {
		std::vector<rcu_head *> batch;
		batch.swap(g_pending);
		for (rcu_head *h : batch)
			h->func(h);
		n += batch.size();
	}
	return n;
}

size_t host_rcu_pending() { return g_pending.size(); }
