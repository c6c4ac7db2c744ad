// RCU on the host: read sections do nothing, and callbacks wait in a queue
// until the test ends the "grace period" (host_rcu_flush or
// host_rcu_barrier), so that freed objects stay readable as long as they
// would in the kernel.
#include <cstddef>
#include <vector>
#include "host_services.h"
#include "host_support.h"
#include <zorva/rcupdate.h>

static std::vector<rcu_head *> g_pending;

extern "C" void rcu_read_lock(void) {}
extern "C" void rcu_read_unlock(void) {}
extern "C" void rcu_read_lock_sched(void) {}
extern "C" void rcu_read_unlock_sched(void) {}
extern "C" void rcu_irq_enter(void) {}
extern "C" void rcu_irq_exit(void) {}
extern "C" void rcu_bh_qs(void) {}
extern "C" void rcu_all_qs(void) {}

extern "C" void call_rcu(struct rcu_head *head, rcu_callback_t func)
{
	head->func = func;
	g_pending.push_back(head);
}

extern "C" void call_rcu_sched(struct rcu_head *head, rcu_callback_t func) { call_rcu(head, func); }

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

void host_rcu_barrier() { host_rcu_flush(); }

size_t host_rcu_pending() { return g_pending.size(); }
