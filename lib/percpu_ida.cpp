// Tag pools: allocation pops the running CPU's free list; an empty list is
// refilled with a batch from the global stack, or by stealing another CPU's
// whole list; a full list gives a batch back. The pool lock is taken only
// for those moves, with at most one CPU list lock inside it; this CPU's own
// list is touched under the pool lock only with interrupts off here.
#include <zorva/percpu_ida.h>
#include <zorva/gfp.h>
#include <zorva/mm.h>
#include <zorva/sched.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/irqflags.h>
#include <zorva/kernel.h>

namespace {

// Moves nr tags from the top of one stack to the top of another, keeping
// their order.
void move_tags(unsigned int *dst, unsigned int *dst_nr, unsigned int *src, unsigned int *src_nr,
               unsigned int nr)
{
	*src_nr -= nr;
	memcpy(dst + *dst_nr, src + *src_nr, sizeof(unsigned int) * nr);
	*dst_nr += nr;
}

// Pool lock held, interrupts off.
void alloc_global_tags(struct percpu_ida *pool, struct percpu_ida_cpu *tags) __must_hold(&pool->lock)
{
	move_tags(tags->freelist, &tags->nr_free, pool->freelist, &pool->nr_free,
	          min(pool->nr_free, pool->percpu_batch_size));
}

// Takes the whole list of the next CPU that may have tags (pool lock held,
// interrupts off); stops as soon as this CPU's list has some.
void steal_tags(struct percpu_ida *pool, struct percpu_ida_cpu *tags) __must_hold(&pool->lock)
{
	unsigned int cpu = pool->cpu_last_stolen;

	for (unsigned int n = cpumask_weight(&pool->cpus_have_tags); n; n--) {
		cpu = cpumask_next(cpu, &pool->cpus_have_tags);
		if (cpu >= nr_cpu_ids) {
			cpu = cpumask_first(&pool->cpus_have_tags);
			BUG_ON(cpu >= nr_cpu_ids);
		}
		pool->cpu_last_stolen = cpu;
		struct percpu_ida_cpu *remote = per_cpu_ptr(pool->tag_cpu, cpu);
		cpumask_clear_cpu(cpu, &pool->cpus_have_tags);
		if (remote == tags)
			continue;
		spin_lock(&remote->lock);
		if (remote->nr_free) {
			memcpy(tags->freelist, remote->freelist, sizeof(unsigned int) * remote->nr_free);
			tags->nr_free = remote->nr_free;
			remote->nr_free = 0;
		}
		spin_unlock(&remote->lock);
		if (tags->nr_free)
			break;
	}
}

int alloc_local_tag(struct percpu_ida_cpu *tags)
{
	int tag = -ENOSPC;

	spin_lock(&tags->lock);
	if (tags->nr_free)
		tag = (int)tags->freelist[--tags->nr_free];
	spin_unlock(&tags->lock);
	return tag;
}

} // namespace

extern "C" {

int __percpu_ida_init(struct percpu_ida *pool, unsigned long nr_tags, unsigned long max_size,
                      unsigned long batch_size, struct lockdep_class_key *key)
{
	memset((void *)pool, 0, sizeof(*pool));
	__init_waitqueue_head(&pool->wait, "&pool->wait", key);
	spin_lock_init(&pool->lock);
	pool->nr_tags = (unsigned int)nr_tags;
	pool->percpu_max_size = (unsigned int)max_size;
	pool->percpu_batch_size = (unsigned int)batch_size;

	if (nr_tags > (unsigned long)INT_MAX + 1) {
		printk(KERN_ERR "percpu_ida_init(): nr_tags too large\n");
		return -EINVAL;
	}
	// A batch moved into a CPU list must fit it.
	if (!batch_size || batch_size > max_size || max_size > UINT_MAX / sizeof(unsigned int))
		return -EINVAL;

	unsigned int order = (unsigned int)get_order(max(nr_tags, 1UL) * sizeof(unsigned int));
	pool->freelist = (unsigned int *)__get_free_pages(GFP_KERNEL, order);
	if (!pool->freelist)
		return -ENOMEM;
	for (unsigned int i = 0; i < nr_tags; i++)
		pool->freelist[i] = i;
	pool->nr_free = (unsigned int)nr_tags;

	pool->tag_cpu = (struct percpu_ida_cpu __percpu *)__alloc_percpu(
		sizeof(struct percpu_ida_cpu) + max_size * sizeof(unsigned int), __alignof__(struct percpu_ida_cpu));
	if (!pool->tag_cpu) {
		percpu_ida_destroy(pool);
		return -ENOMEM;
	}
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		spin_lock_init(&per_cpu_ptr(pool->tag_cpu, cpu)->lock);
	return 0;
}

void percpu_ida_destroy(struct percpu_ida *pool)
{
	free_percpu(pool->tag_cpu);
	pool->tag_cpu = nullptr;
	if (pool->freelist)
		free_pages((unsigned long)pool->freelist,
		           (unsigned int)get_order(max(pool->nr_tags, 1U) * sizeof(unsigned int)));
	pool->freelist = nullptr;
}

int percpu_ida_alloc(struct percpu_ida *pool, int state)
{
	DEFINE_WAIT(wait);
	unsigned long flags;

	local_irq_save(flags);
	struct percpu_ida_cpu *tags = this_cpu_ptr(pool->tag_cpu);
	int tag = alloc_local_tag(tags);
	if (likely(tag >= 0)) {
		local_irq_restore(flags);
		return tag;
	}

	for (;;) {
		spin_lock(&pool->lock);
		// Queued before the steal: a free on another CPU that sets its bit
		// after the search wakes this task.
		if (state != TASK_RUNNING)
			prepare_to_wait(&pool->wait, &wait, state);
		if (!tags->nr_free)
			alloc_global_tags(pool, tags);
		if (!tags->nr_free)
			steal_tags(pool, tags);
		if (tags->nr_free) {
			tag = (int)tags->freelist[--tags->nr_free];
			if (tags->nr_free)
				cpumask_set_cpu(smp_processor_id(), &pool->cpus_have_tags);
		}
		spin_unlock(&pool->lock);
		local_irq_restore(flags);

		if (tag >= 0 || state == TASK_RUNNING)
			break;
		if (signal_pending_state(state, current)) {
			tag = -ERESTARTSYS;
			break;
		}
		schedule();
		local_irq_save(flags);
		tags = this_cpu_ptr(pool->tag_cpu);
	}
	if (state != TASK_RUNNING)
		finish_wait(&pool->wait, &wait);
	return tag;
}

void percpu_ida_free(struct percpu_ida *pool, unsigned int tag)
{
	unsigned long flags;

	BUG_ON(tag >= pool->nr_tags);
	local_irq_save(flags);
	struct percpu_ida_cpu *tags = this_cpu_ptr(pool->tag_cpu);
	spin_lock(&tags->lock);
	tags->freelist[tags->nr_free++] = tag;
	unsigned int nr_free = tags->nr_free;
	spin_unlock(&tags->lock);

	if (nr_free == 1) {
		cpumask_set_cpu(smp_processor_id(), &pool->cpus_have_tags);
		wake_up(&pool->wait);
	}
	if (nr_free == pool->percpu_max_size) {
		spin_lock(&pool->lock);
		if (tags->nr_free == pool->percpu_max_size) {
			move_tags(pool->freelist, &pool->nr_free, tags->freelist, &tags->nr_free,
			          pool->percpu_batch_size);
			wake_up(&pool->wait);
		}
		spin_unlock(&pool->lock);
	}
	local_irq_restore(flags);
}

int percpu_ida_for_each_free(struct percpu_ida *pool, int (*fn)(unsigned int tag, void *data), void *data)
{
	unsigned long flags;
	int err = 0;
	unsigned int cpu;

	local_irq_save(flags);
	for_each_possible_cpu(cpu) {
		struct percpu_ida_cpu *remote = per_cpu_ptr(pool->tag_cpu, cpu);
		spin_lock(&remote->lock);
		for (unsigned int i = 0; i < remote->nr_free && !err; i++)
			err = fn(remote->freelist[i], data);
		spin_unlock(&remote->lock);
		if (err)
			goto out;
	}
	spin_lock(&pool->lock);
	for (unsigned int i = 0; i < pool->nr_free && !err; i++)
		err = fn(pool->freelist[i], data);
	spin_unlock(&pool->lock);
out:
	local_irq_restore(flags);
	return err;
}

unsigned int percpu_ida_free_tags(struct percpu_ida *pool, int cpu)
{
	if ((unsigned int)cpu == nr_cpu_ids)
		return pool->nr_free;
	return per_cpu_ptr(pool->tag_cpu, cpu)->nr_free;
}

} // extern "C"
