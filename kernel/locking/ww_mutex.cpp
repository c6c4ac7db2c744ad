// Wound-wait rules on top of the mutex path. Contexts are ordered by stamp
// (older first; equal stamps by address). Waiters with a context queue in
// that order; a context that already holds locks of the family and meets
// an older holder or an older waiter backs off with -EDEADLK, and younger
// waiters that hold locks are woken so that they check whether they must.
#include "mutex_internal.h"
#include <zorva/spinlock.h>
#include <zorva/sched.h>
#include <zorva/debug_locks.h>
#include <zorva/errno.h>

namespace {

// Whether context a comes after (is younger than) context b.
bool ctx_after(const struct ww_context *a, const struct ww_context *b)
{
	return a != b && ((long)(a->stamp - b->stamp) > 0 || (a->stamp == b->stamp && a > b));
}

bool has_context(const struct mutex_waiter *waiter)
{
	return waiter->ww_ctx && waiter->ww_ctx != MUTEX_POISON_WW_CTX;
}

struct ww_mutex *ww_of(struct mutex *lock) { return container_of(lock, struct ww_mutex, base); }

int back_off(struct ww_mutex *ww, struct ww_context *ww_ctx)
{
	DEBUG_LOCKS_WARN_ON(ww_ctx->contending_lock);
	ww_ctx->contending_lock = ww;
	return -EDEADLK;
}

// The bookkeeping of a context taking a lock.
void lock_acquired(struct ww_mutex *ww, struct ww_context *ww_ctx)
{
	DEBUG_LOCKS_WARN_ON(ww->ctx);
	DEBUG_LOCKS_WARN_ON(ww_ctx->done_acquire);
	if (ww_ctx->contending_lock) {
		DEBUG_LOCKS_WARN_ON(ww_ctx->contending_lock != ww);
		DEBUG_LOCKS_WARN_ON(ww_ctx->acquired > 0);
		ww_ctx->contending_lock = nullptr;
	}
	DEBUG_LOCKS_WARN_ON(ww_ctx->ww_class != ww->ww_class);
	ww_ctx->acquired++;
}

} // namespace

bool ww_mutex_may_spin(struct mutex *lock, struct ww_context *ww_ctx, struct mutex_waiter *waiter)
{
	struct ww_mutex *ww = ww_of(lock);

	if (ww_ctx->acquired > 0 && READ_ONCE(ww->ctx))
		return false;
	if (!waiter && (mutex_owner_word(lock) & MUTEX_FLAG_WAITERS))
		return false;
	if (waiter && list_first_entry(&lock->wait_list, struct mutex_waiter, list) != waiter)
		return false;
	return true;
}

int ww_mutex_add_waiter(struct mutex_waiter *waiter, struct mutex *lock, struct ww_context *ww_ctx)
{
	struct list_head *pos = &lock->wait_list;

	for (struct list_head *p = lock->wait_list.prev; p != &lock->wait_list; p = p->prev) {
		struct mutex_waiter *cur = list_entry(p, struct mutex_waiter, list);
		if (!has_context(cur))
			continue;
		if (ctx_after(ww_ctx, cur->ww_ctx)) {
			if (ww_ctx->acquired > 0)
				return back_off(ww_of(lock), ww_ctx);
			break;
		}
		pos = &cur->list;
		// A younger waiter holding locks must look whether to back off.
		if (cur->ww_ctx->acquired > 0)
			wake_up_process(cur->task);
	}
	list_add_tail(&waiter->list, pos);
	return 0;
}

int ww_mutex_check_stamp(struct mutex *lock, struct mutex_waiter *waiter, struct ww_context *ww_ctx)
{
	struct ww_mutex *ww = ww_of(lock);
	struct ww_context *hold_ctx = READ_ONCE(ww->ctx);

	if (hold_ctx && ctx_after(ww_ctx, hold_ctx))
		return back_off(ww, ww_ctx);
	for (struct list_head *p = waiter->list.prev; p != &lock->wait_list; p = p->prev)
		if (has_context(list_entry(p, struct mutex_waiter, list)))
			return back_off(ww, ww_ctx);
	return 0;
}

void ww_mutex_wakeup_for_backoff(struct mutex *lock, struct ww_context *ww_ctx)
{
	struct mutex_waiter *cur;

	list_for_each_entry(cur, &lock->wait_list, list) {
		if (!has_context(cur))
			continue;
		if (cur->ww_ctx->acquired > 0 && ctx_after(cur->ww_ctx, ww_ctx))
			wake_up_process(cur->task);
		break;
	}
}

void ww_mutex_set_context_slowpath(struct ww_mutex *ww, struct ww_context *ww_ctx)
{
	lock_acquired(ww, ww_ctx);
	ww->ctx = ww_ctx;
}

__no_lock_analysis void ww_mutex_set_context_fastpath(struct ww_mutex *ww, struct ww_context *ww_ctx)
{
	lock_acquired(ww, ww_ctx);
	WRITE_ONCE(ww->ctx, ww_ctx);
	// The context is visible before the waiters flag is read: a waiter
	// that queued meanwhile either sees the context or is woken here.
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	if (likely(!(mutex_owner_word(&ww->base) & MUTEX_FLAG_WAITERS)))
		return;
	spin_lock(&ww->base.wait_lock);
	ww_mutex_wakeup_for_backoff(&ww->base, ww_ctx);
	spin_unlock(&ww->base.wait_lock);
}

extern "C" {

void ww_mutex_init(struct ww_mutex *lock, struct ww_class *ww_class)
{
	__mutex_init(&lock->base, ww_class->mutex_name, &ww_class->mutex_key);
	lock->ctx = nullptr;
	lock->ww_class = ww_class;
}

void ww_acquire_init(struct ww_context *ctx, struct ww_class *ww_class)
{
	ctx->task = current;
	ctx->stamp = (unsigned long)__atomic_add_fetch(&ww_class->stamp, 1, __ATOMIC_RELAXED);
	ctx->acquired = 0;
	ctx->done_acquire = 0;
	ctx->contending_lock = nullptr;
	ctx->ww_class = ww_class;
	lockdep_init_map(&ctx->dep_map, ww_class->acquire_name, &ww_class->acquire_key, 0);
	lock_acquire(&ctx->dep_map, 0, 0, LOCKDEP_READ_EXCLUSIVE, 1, nullptr, _RET_IP_);
}

void ww_acquire_done(struct ww_context *ctx)
{
	DEBUG_LOCKS_WARN_ON(ctx->done_acquire);
	ctx->done_acquire = 1;
}

void ww_acquire_fini(struct ww_context *ctx)
{
	lock_release(&ctx->dep_map, 0, _RET_IP_);
	DEBUG_LOCKS_WARN_ON(ctx->acquired);
}

__sched int ww_mutex_lock(struct ww_mutex *lock, struct ww_context *ctx)
{
	return mutex_lock_common(&lock->base, TASK_UNINTERRUPTIBLE, 0, ctx ? &ctx->dep_map : nullptr,
	                         _RET_IP_, ctx);
}

__sched int ww_mutex_lock_interruptible(struct ww_mutex *lock, struct ww_context *ctx)
{
	return mutex_lock_common(&lock->base, TASK_INTERRUPTIBLE, 0, ctx ? &ctx->dep_map : nullptr,
	                         _RET_IP_, ctx);
}

__sched void ww_mutex_unlock(struct ww_mutex *lock)
{
	if (lock->ctx) {
		if (!DEBUG_LOCKS_WARN_ON(!lock->ctx->acquired))
			lock->ctx->acquired--;
		lock->ctx = nullptr;
	}
	mutex_unlock_common(&lock->base, _RET_IP_);
}

}
