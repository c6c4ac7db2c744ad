// Run-once sites: one global lock decides which caller runs the body; a
// work item then switches the site's key off so that later callers skip
// the lock altogether.
#include <zorva/once.h>
#include <zorva/bug.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/slab.h>
#include <zorva/spinlock.h>
#include <zorva/workqueue.h>

extern "C" {
// Serialises every run-once site in the system.
DEFINE_SPINLOCK(once_lock);
}

namespace {

// The deferred disabling of one site's key.
struct once_work {
	struct work_item work;
	struct static_key *key;
};

void once_disable_work(struct work_item *work)
{
	struct once_work *w = container_of(work, struct once_work, work);

	BUG_ON(!static_key_enabled(w->key));
	static_key_slow_dec(w->key);
	kfree(w);
}

// Switching the key needs a context that may sleep, hence the work item.
// Without memory for it the key stays on: later callers still find the
// site done under the lock.
void once_disable_jump(struct static_key *key)
{
	struct once_work *w = (struct once_work *)kmalloc(sizeof(*w), GFP_ATOMIC);
	if (!w)
		return;
	INIT_WORK(&w->work, once_disable_work);
	w->key = key;
	schedule_work(&w->work);
}

} // namespace

extern "C" __no_lock_analysis bool __do_once_start(bool *done, unsigned long *flags)
{
	spin_lock_irqsave(&once_lock, *flags);
	if (*done) {
		spin_unlock_irqrestore(&once_lock, *flags);
		return false;
	}
	// Held across the body: any other caller waits, then finds it done.
	return true;
}

extern "C" void __do_once_done(bool *done, struct static_key *once_key, unsigned long *flags)
{
	*done = true;
	spin_unlock_irqrestore(&once_lock, *flags);
	once_disable_jump(once_key);
}
