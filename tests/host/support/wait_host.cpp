// Wait queues on the host: a test puts stand-in sleepers on a queue
// (host_wait_add) and sees how many each wake-up took off it.
#include <vector>
#include "host_shims.h"
#include <zorva/list.h>
#include <zorva/wait.h>

namespace {
struct sleeper {
	struct list_head link;
};
std::vector<sleeper *> all;
} // namespace

extern "C" void __init_waitqueue_head(struct waitqueue_head *wq_head, const char *name,
                                      struct lockdep_class_key *)
{
	spin_lock_init(&wq_head->lock);
	INIT_LIST_HEAD(&wq_head->waiters);
	(void)name;
}

extern "C" void __wake_up(struct waitqueue_head *wq_head, unsigned int, int nr_exclusive, void *)
{
	// Every stand-in sleeper waits exclusively.
	spin_lock(&wq_head->lock);
	while (nr_exclusive-- > 0 && !list_empty(&wq_head->waiters))
		list_del_init(wq_head->waiters.next);
	spin_unlock(&wq_head->lock);
}

void host_wait_add(struct waitqueue_head *wq, int n)
{
	while (n-- > 0) {
		sleeper *s = new sleeper;
		all.push_back(s);
		list_add_tail(&s->link, &wq->waiters);
	}
}

int host_wait_count(struct waitqueue_head *wq)
{
	int n = 0;
	for (struct list_head *p = wq->waiters.next; p != &wq->waiters; p = p->next)
		n++;
	return n;
}
