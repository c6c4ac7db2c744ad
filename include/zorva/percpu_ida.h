// Pools of integer tags 0..nr_tags-1: a small free list per CPU in front of
// a global free stack, with tags stolen between CPUs and, on request,
// sleeping until a tag is freed.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/spinlock.h>
#include <zorva/wait.h>
#include <zorva/cpumask.h>
#include <zorva/percpu.h>

struct lockdep_class_key;

// One CPU's free list.
struct percpu_ida_cpu {
	spinlock_t lock;
	unsigned int nr_free;
	unsigned int freelist[];
};

struct percpu_ida {
	unsigned int nr_tags;
	unsigned int percpu_max_size;   // capacity of each CPU's list
	unsigned int percpu_batch_size; // tags moved at a time
	struct percpu_ida_cpu __percpu *tag_cpu;
	// CPUs whose list may hold tags (set whenever a list is not empty).
	struct cpumask cpus_have_tags;
	// The global part, on a cache line of its own.
	struct {
		spinlock_t lock;
		unsigned int cpu_last_stolen;
		struct waitqueue_head wait;
		unsigned int nr_free;
		unsigned int *freelist;
	} __aligned(PER_CPU_CACHE_BYTES);
};

#define IDA_DEFAULT_PCPU_BATCH_MOVE 32U
#define IDA_DEFAULT_PCPU_SIZE ((IDA_DEFAULT_PCPU_BATCH_MOVE * 3) / 2)

__BEGIN_C
// 0, -EINVAL (too many tags, or a batch the CPU lists cannot hold) or
// -ENOMEM.
int __percpu_ida_init(struct percpu_ida *pool, unsigned long nr_tags, unsigned long max_size,
                      unsigned long batch_size, struct lockdep_class_key *key);
void percpu_ida_destroy(struct percpu_ida *pool);
// A tag, -ENOSPC when none is free and `state` is TASK_RUNNING (never
// sleep), or -ERESTARTSYS when a signal ends the sleep.
int percpu_ida_alloc(struct percpu_ida *pool, int state);
void percpu_ida_free(struct percpu_ida *pool, unsigned int tag);
// Calls fn on every free tag (CPU lists first, then the global stack)
// until it returns non-zero; that value, or 0.
int percpu_ida_for_each_free(struct percpu_ida *pool, int (*fn)(unsigned int tag, void *data), void *data);
// Free tags of a CPU's list, or of the global stack for cpu == nr_cpu_ids.
unsigned int percpu_ida_free_tags(struct percpu_ida *pool, int cpu);
__END_C

#define percpu_ida_init(pool, nr)                                                      \
	({                                                                                 \
		static struct lockdep_class_key __key;                                         \
		__percpu_ida_init(pool, nr, IDA_DEFAULT_PCPU_SIZE, IDA_DEFAULT_PCPU_BATCH_MOVE, \
		                  &__key);                                                     \
	})
