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

// A sleeper of the code under test: queued once, taken off by a wake-up or
// by finish_wait.
extern "C" void prepare_to_wait(struct waitqueue_head *wq_head, struct wait_entry *entry, int state)
{
	spin_lock(&wq_head->lock);
	if (list_empty(&entry->link))
		list_add_tail(&entry->link, &wq_head->waiters);
	spin_unlock(&wq_head->lock);
	(void)state;
}

extern "C" void finish_wait(struct waitqueue_head *wq_head, struct wait_entry *entry)
{
	spin_lock(&wq_head->lock);
	if (!list_empty(&entry->link))
		list_del_init(&entry->link);
	spin_unlock(&wq_head->lock);
}

extern "C" int autoremove_wake_function(struct wait_entry *entry, unsigned int, int, void *)
{
	list_del_init(&entry->link);
	return 1;
}

extern "C" void init_wait_entry(struct wait_entry *entry, unsigned int flags)
{
	entry->flags = flags;
	entry->sleeper = nullptr;
	entry->wake_fn = autoremove_wake_function;
	INIT_LIST_HEAD(&entry->link);
}

// The host never sleeps: a waiter whose condition is false would wait for
// ever, so the tests only wait on conditions that already hold.
extern "C" long prepare_to_wait_event(struct waitqueue_head *wq_head, struct wait_entry *entry, int state)
{
	prepare_to_wait(wq_head, entry, state);
	return 0;
}
