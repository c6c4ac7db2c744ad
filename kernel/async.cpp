// Asynchronous function calls: each call is a job with the next cookie, on
// its domain's pending list (and the global one for registered domains), run
// by a work item on the unbound system workqueue; waiters sleep until the
// lowest pending cookie of their list reaches the one they wait for.
#include <zorva/async.h>
#include <zorva/workqueue.h>
#include <zorva/spinlock.h>
#include <zorva/atomic.h>
#include <zorva/wait.h>
#include <zorva/slab.h>
#include <zorva/sched.h>
#include <zorva/bug.h>
#include <zorva/kernel.h>

namespace {

// Beyond this many waiting jobs, calls run at once in the caller.
constexpr int kMaxJobs = 32768;

struct async_job {
	struct list_head domain_link;
	struct list_head global_link; // registered domains only
	struct work_item work;
	async_cookie_t cookie;
	async_func_t func;
	void *data;
	struct async_domain *domain;
};

DEFINE_SPINLOCK(async_lock);
async_cookie_t next_cookie = 1;
LIST_HEAD(async_global_pending);
ASYNC_DOMAIN(async_dfl_domain);
atomic_t job_count;
DECLARE_WAITQUEUE_HEAD(async_done);

// The lowest pending cookie of the domain's list, or of the global list.
async_cookie_t lowest_pending(struct async_domain *domain)
{
	async_cookie_t ret = ASYNC_COOKIE_MAX;
	unsigned long flags;

	spin_lock_irqsave(&async_lock, flags);
	if (domain) {
		if (!list_empty(&domain->pending))
			ret = list_first_entry(&domain->pending, struct async_job, domain_link)->cookie;
	} else if (!list_empty(&async_global_pending)) {
		ret = list_first_entry(&async_global_pending, struct async_job, global_link)->cookie;
	}
	spin_unlock_irqrestore(&async_lock, flags);
	return ret;
}

void async_run_job(struct work_item *work)
{
	struct async_job *job = container_of(work, struct async_job, work);
	unsigned long flags;

	job->func(job->data, job->cookie);

	spin_lock_irqsave(&async_lock, flags);
	list_del_init(&job->domain_link);
	list_del_init(&job->global_link);
	kfree(job);
	atomic_dec(&job_count);
	spin_unlock_irqrestore(&async_lock, flags);
	wake_up_all(&async_done);
}

async_cookie_t take_cookie(void)
{
	unsigned long flags;
	spin_lock_irqsave(&async_lock, flags);
	async_cookie_t cookie = next_cookie++;
	spin_unlock_irqrestore(&async_lock, flags);
	return cookie;
}

} // namespace

extern "C" {

async_cookie_t async_schedule_domain(async_func_t func, void *data, struct async_domain *domain)
{
	unsigned long flags;

	// Scheduling never sleeps, and never fails: short of memory the call
	// runs here.
	auto *job = (struct async_job *)kzalloc(sizeof(struct async_job), GFP_ATOMIC);
	if (!job || atomic_read(&job_count) > kMaxJobs) {
		kfree(job);
		async_cookie_t cookie = take_cookie();
		func(data, cookie);
		return cookie;
	}
	INIT_LIST_HEAD(&job->domain_link);
	INIT_LIST_HEAD(&job->global_link);
	INIT_WORK(&job->work, async_run_job);
	job->func = func;
	job->data = data;
	job->domain = domain;

	spin_lock_irqsave(&async_lock, flags);
	async_cookie_t cookie = job->cookie = next_cookie++;
	list_add_tail(&job->domain_link, &domain->pending);
	if (domain->registered)
		list_add_tail(&job->global_link, &async_global_pending);
	atomic_inc(&job_count);
	spin_unlock_irqrestore(&async_lock, flags);

	// The module loader waits for the calls of a task that made some.
	current->flags |= TF_USED_ASYNC;
	queue_work(system_unbound_wq, &job->work);
	return cookie;
}

async_cookie_t async_schedule(async_func_t func, void *data)
{
	return async_schedule_domain(func, data, &async_dfl_domain);
}

void async_synchronize_cookie_domain(async_cookie_t cookie, struct async_domain *domain)
{
	might_sleep();
	wait_event(async_done, lowest_pending(domain) >= cookie);
}

void async_synchronize_cookie(async_cookie_t cookie)
{
	async_synchronize_cookie_domain(cookie, &async_dfl_domain);
}

void async_synchronize_full(void) { async_synchronize_cookie_domain(ASYNC_COOKIE_MAX, nullptr); }

void async_synchronize_full_domain(struct async_domain *domain)
{
	async_synchronize_cookie_domain(ASYNC_COOKIE_MAX, domain);
}

void async_unregister_domain(struct async_domain *domain)
{
	unsigned long flags;

	spin_lock_irqsave(&async_lock, flags);
	WARN_ON(!domain->registered || !list_empty(&domain->pending));
	domain->registered = 0;
	spin_unlock_irqrestore(&async_lock, flags);
}

bool current_is_async(void) { return wq_current_work_func() == async_run_job; }

}
