// Memory pools: a stack of reserved elements behind an allocator. The
// allocator is always asked first, so the reserve only serves under
// pressure; freed elements refill the reserve before anything goes back to
// the allocator, and callers that may sleep wait for them.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/gfp.h>
#include <zorva/sched.h>
#include <zorva/config.h>
#include <zorva/memblock.h>
#include <zorva/kmemleak.h>
#include <zorva/mempool.h>

namespace {

void push_element(mempool_t *pool, void *element)
{
	BUG_ON(pool->reserve_count >= pool->reserve_size);
	pool->reserve_stack[pool->reserve_count++] = element;
}

void *pop_element(mempool_t *pool)
{
	BUG_ON(pool->reserve_count <= 0);
	return pool->reserve_stack[--pool->reserve_count];
}

// The pool's elements and arrays, without waiting for anything.
void free_reserve_and_pool(mempool_t *pool)
{
	while (pool->reserve_count)
		pool->free(pop_element(pool), pool->callback_data);
	kfree(pool->reserve_stack);
	kfree(pool);
}

} // namespace

extern "C" {

mempool_t *mempool_create_node(int min_nr, mempool_alloc_t *alloc_fn, mempool_free_t *free_fn,
                               void *pool_data, gfp_t gfp, int node)
{
	if (min_nr < 0)
		return nullptr;
	auto pool = (mempool_t *)kzalloc_node(sizeof(mempool_t), gfp, node);
	if (!pool)
		return nullptr;
	pool->reserve_stack = (void **)kmalloc_node((size_t)min_nr * sizeof(void *), gfp, node);
	if (!pool->reserve_stack) {
		kfree(pool);
		return nullptr;
	}
	spin_lock_init(&pool->lock);
	pool->reserve_size = min_nr;
	pool->callback_data = pool_data;
	init_waitqueue_head(&pool->wait);
	pool->alloc = alloc_fn;
	pool->free = free_fn;

	while (pool->reserve_count < pool->reserve_size) {
		void *element = pool->alloc(gfp, pool->callback_data);
		if (unlikely(!element)) {
			free_reserve_and_pool(pool);
			return nullptr;
		}
		push_element(pool, element);
	}
	return pool;
}

mempool_t *mempool_create(int min_nr, mempool_alloc_t *alloc_fn, mempool_free_t *free_fn, void *pool_data)
{
	return mempool_create_node(min_nr, alloc_fn, free_fn, pool_data, GFP_KERNEL, NUMA_NO_NODE);
}

void mempool_destroy(mempool_t *pool)
{
	if (pool)
		free_reserve_and_pool(pool);
}

void *mempool_alloc(mempool_t *pool, gfp_t gfp_mask)
{
	gfp_mask |= __GFP_NOMEMALLOC | __GFP_NORETRY | __GFP_NOWARN;
	// The first try reclaims nothing: the reserve is there for that.
	gfp_t gfp_temp = gfp_mask & ~(__GFP_DIRECT_RECLAIM | __GFP_IO);

	for (;;) {
		void *element = pool->alloc(gfp_temp, pool->callback_data);
		if (likely(element))
			return element;

		unsigned long flags;
		spin_lock_irqsave(&pool->lock, flags);
		if (likely(pool->reserve_count)) {
			element = pop_element(pool);
			spin_unlock_irqrestore(&pool->lock, flags);
			// Paired with the read barrier of mempool_free: the element's
			// contents are ours before the count says it is gone.
			__atomic_thread_fence(__ATOMIC_RELEASE);
			kmemleak_update_trace(element);
			return element;
		}
		// Empty reserve: try once more with the caller's full mask.
		if (gfp_temp != gfp_mask) {
			spin_unlock_irqrestore(&pool->lock, flags);
			gfp_temp = gfp_mask;
			continue;
		}
		if (!(gfp_mask & __GFP_DIRECT_RECLAIM)) {
			spin_unlock_irqrestore(&pool->lock, flags);
			return nullptr;
		}

		// Wait for an element to come back, or 5 seconds, then try again.
		DEFINE_WAIT(wait);
		prepare_to_wait(&pool->wait, &wait, TASK_UNINTERRUPTIBLE);
		spin_unlock_irqrestore(&pool->lock, flags);
		io_schedule_timeout(5 * CONFIG_HZ);
		finish_wait(&pool->wait, &wait);
	}
}

void mempool_free(void *element, mempool_t *pool)
{
	if (unlikely(!element))
		return;

	// An unlocked test first: a full reserve (the usual case) takes no
	// lock. A pool that just ran dry may be seen as full here; the element
	// then goes to the allocator and the next free refills the reserve.
	__atomic_thread_fence(__ATOMIC_ACQUIRE);
	if (unlikely(READ_ONCE(pool->reserve_count) < pool->reserve_size)) {
		unsigned long flags;
		spin_lock_irqsave(&pool->lock, flags);
		if (likely(pool->reserve_count < pool->reserve_size)) {
			push_element(pool, element);
			spin_unlock_irqrestore(&pool->lock, flags);
			wake_up(&pool->wait);
			return;
		}
		spin_unlock_irqrestore(&pool->lock, flags);
	}
	pool->free(element, pool->callback_data);
}

int mempool_resize(mempool_t *pool, int new_min_nr)
{
	unsigned long flags;
	BUG_ON(new_min_nr <= 0);

	spin_lock_irqsave(&pool->lock, flags);
	if (new_min_nr <= pool->reserve_size) {
		while (new_min_nr < pool->reserve_count) {
			void *element = pop_element(pool);
			spin_unlock_irqrestore(&pool->lock, flags);
			pool->free(element, pool->callback_data);
			spin_lock_irqsave(&pool->lock, flags);
		}
		pool->reserve_size = new_min_nr;
		spin_unlock_irqrestore(&pool->lock, flags);
		return 0;
	}
	spin_unlock_irqrestore(&pool->lock, flags);

	auto new_stack = (void **)kmalloc((size_t)new_min_nr * sizeof(void *), GFP_KERNEL);
	if (!new_stack)
		return -ENOMEM;

	spin_lock_irqsave(&pool->lock, flags);
	if (unlikely(new_min_nr <= pool->reserve_size)) {
		// Another resize got there first.
		spin_unlock_irqrestore(&pool->lock, flags);
		kfree(new_stack);
		return 0;
	}
	memcpy(new_stack, pool->reserve_stack, pool->reserve_count * sizeof(void *));
	void **old_stack = pool->reserve_stack;
	pool->reserve_stack = new_stack;
	pool->reserve_size = new_min_nr;
	spin_unlock_irqrestore(&pool->lock, flags);
	kfree(old_stack);

	spin_lock_irqsave(&pool->lock, flags);
	while (pool->reserve_count < pool->reserve_size) {
		spin_unlock_irqrestore(&pool->lock, flags);
		void *element = pool->alloc(GFP_KERNEL, pool->callback_data);
		if (!element)
			return 0;
		spin_lock_irqsave(&pool->lock, flags);
		if (pool->reserve_count < pool->reserve_size) {
			push_element(pool, element);
		} else {
			spin_unlock_irqrestore(&pool->lock, flags);
			pool->free(element, pool->callback_data);
			return 0;
		}
	}
	spin_unlock_irqrestore(&pool->lock, flags);
	return 0;
}

}
