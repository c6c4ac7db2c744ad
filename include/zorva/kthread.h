// Kernel threads: created by the kernel-thread daemon from its clean
// context, stopped, parked and bound to CPUs; and kthread workers, single
// threads that run queued work items in order.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/spinlock_types.h>
#include <zorva/timer.h>
#include <zorva/completion.h>

struct task_struct;
struct cpumask;
struct kthread_work;
struct kthread_worker;
struct lockdep_class_key;

typedef void (*kthread_work_func_t)(struct kthread_work *work);

// `kthread_worker.flags`: the worker thread may be frozen.
#define KW_FREEZABLE 0x1U

struct kthread_worker {
	unsigned int flags;
	spinlock_t lock;
	struct list_head work_list;
	struct list_head delayed_work_list;
	struct task_struct *task;
	struct kthread_work *current_work;
};

struct kthread_work {
	struct list_head link;
	kthread_work_func_t func;
	struct kthread_worker *worker;
	// Cancellations in progress; queueing is refused while positive.
	int cancel_depth;
};

struct kthread_delayed_work {
	struct kthread_work work;
	struct wheel_timer timer;
};

#define KTHREAD_WORK_INIT(work, fn) {{&(work).link, &(work).link}, (fn), nullptr, 0}

static inline void kthread_init_work(struct kthread_work *work, kthread_work_func_t fn)
{
	INIT_LIST_HEAD(&work->link);
	work->func = fn;
	work->worker = nullptr;
	work->cancel_depth = 0;
}

__BEGIN_C
// Creates a stopped kernel thread named by the format; it runs `threadfn`
// (`data`) once woken. The task or an error pointer.
__printf(4, 5) struct task_struct *kthread_create_on_node(int (*threadfn)(void *data), void *data, int node,
                                                          const char *namefmt, ...);
struct task_struct *kthread_create_bound(int (*threadfn)(void *data), void *data, unsigned int cpu,
                                         const char *namefmt);
void kthread_bind(struct task_struct *task, unsigned int cpu);
void kthread_bind_cpumask(struct task_struct *task, const struct cpumask *mask);
// Tells the thread to stop, wakes it and waits for its exit; its exit code
// (-EINTR when it never ran its function).
int kthread_stop(struct task_struct *task);
// Whether the current kernel thread was told to stop / to park.
bool kthread_should_stop(void);
bool kthread_should_park(void);
bool kthread_freezable_should_stop(bool *was_frozen);
int kthread_park(struct task_struct *task);
void kthread_unpark(struct task_struct *task);
void kthread_parkme(void);
void *kthread_private(struct task_struct *task);
void *kthread_private_probe(struct task_struct *task);
void kthread_info_free(struct task_struct *task);
int kthread_fork_node(struct task_struct *task);

void __kthread_init_worker(struct kthread_worker *worker, const char *name, struct lockdep_class_key *key);
__printf(2, 3) struct kthread_worker *kthread_create_worker(unsigned int flags, const char namefmt[], ...);
__printf(3, 4) struct kthread_worker *kthread_create_worker_on_cpu(int cpu, unsigned int flags,
                                                                   const char namefmt[], ...);
int kthread_worker_fn(void *worker_ptr);
void kthread_destroy_worker(struct kthread_worker *worker);
bool kthread_queue_work(struct kthread_worker *worker, struct kthread_work *work);
bool kthread_queue_delayed_work(struct kthread_worker *worker, struct kthread_delayed_work *dwork,
                                unsigned long delay);
bool kthread_mod_delayed_work(struct kthread_worker *worker, struct kthread_delayed_work *dwork,
                              unsigned long delay);
void kthread_delayed_work_timer_fn(unsigned long data);
void kthread_flush_work(struct kthread_work *work);
void kthread_flush_worker(struct kthread_worker *worker);
bool kthread_cancel_work_sync(struct kthread_work *work);
bool kthread_cancel_delayed_work_sync(struct kthread_delayed_work *dwork);
__END_C

#define kthread_init_worker(worker)                                                 \
	do {                                                                            \
		static struct lockdep_class_key __key;                                      \
		__kthread_init_worker((worker), "(worker)->lock", &__key);                  \
	} while (0)

#define kthread_init_delayed_work(dwork, fn)                                        \
	do {                                                                            \
		kthread_init_work(&(dwork)->work, (fn));                                    \
		setup_timer(&(dwork)->timer, kthread_delayed_work_timer_fn, (unsigned long)(dwork)); \
	} while (0)

#define kthread_create(threadfn, data, namefmt, ...) \
	kthread_create_on_node(threadfn, data, NUMA_NO_NODE, namefmt, ##__VA_ARGS__)

// Creates and wakes a thread; the task or an error pointer.
#define kthread_run(threadfn, data, namefmt, ...)                                   \
	({                                                                              \
		struct task_struct *__k = kthread_create(threadfn, data, namefmt, ##__VA_ARGS__); \
		if (!IS_ERR(__k))                                                           \
			wake_up_process(__k);                                                   \
		__k;                                                                        \
	})
