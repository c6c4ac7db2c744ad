// Work items on the host: queued items wait until a test runs them
// (host_run_work), as a worker thread would later. Tests with threads may
// queue from several at once: the queue has a lock of its own.
#include <deque>
#include <mutex>
#include "host_shims.h"
#include <zorva/workqueue.h>

namespace {
std::deque<struct work_item *> queue;
std::mutex queue_lock;
unsigned long flushes;
void (*flush_hook)();
struct workqueue *const host_wq = (struct workqueue *)&queue;
} // namespace

extern "C" {

struct workqueue *system_wq = host_wq;

void __init_work(struct work_item *, int) {}

bool queue_work_on(int, struct workqueue *, struct work_item *work)
{
	std::lock_guard<std::mutex> guard(queue_lock);
	if (work->data.counter & 1)
		return false;
	work->data.counter |= 1;
	queue.push_back(work);
	return true;
}

// Flushing runs the hook (what another CPU does meanwhile) and then every
// queued item.
bool flush_work(struct work_item *)
{
	flushes++;
	if (flush_hook)
		flush_hook();
	host_run_work();
	return true;
}

bool current_is_workqueue_worker(void) { return false; }

}

unsigned long host_flush_work_calls() { return flushes; }
void host_flush_work_hook(void (*hook)()) { flush_hook = hook; }

size_t host_run_work()
{
	size_t n = 0;
	for (;;) {
		struct work_item *w;
		{
			std::lock_guard<std::mutex> guard(queue_lock);
			if (queue.empty())
				break;
			w = queue.front();
			queue.pop_front();
			w->data.counter &= ~1UL;
		}
		w->func(w);
		n++;
	}
	return n;
}

size_t host_work_pending()
{
	std::lock_guard<std::mutex> guard(queue_lock);
	return queue.size();
}

// Takes a queued item back.
extern "C" bool cancel_work_sync(struct work_item *work)
{
	std::lock_guard<std::mutex> guard(queue_lock);
	for (auto it = queue.begin(); it != queue.end(); ++it) {
		if (*it == work) {
			queue.erase(it);
			work->data.counter &= ~1UL;
			return true;
		}
	}
	return false;
}
