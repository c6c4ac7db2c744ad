// The workqueue's own records and the helpers its files share: workqueues,
// pool-workqueues (the link between one workqueue and one worker pool),
// worker pools and workers, the global state and its locks, and the
// accessors of a work item's state word.
//
// Lock order: wq_pool_mutex, a workqueue's mutex, a pool's attach_mutex, a
// pool's lock (interrupts off), the mayday lock.
#pragma once

#include <zorva/workqueue.h>
#include <zorva/spinlock.h>
#include <zorva/mutex.h>
#include <zorva/idr.h>
#include <zorva/completion.h>
#include <zorva/wait.h>
#include <zorva/rcupdate.h>
#include <zorva/cache.h>
#include <zorva/atomic.h>
#include <zorva/hash.h>
#include <zorva/sched.h>
#include <zorva/percpu.h>
#include <zorva/lockdep.h>
#include "wq_logic.h"

struct wq_worker;
struct wq_worker_pool;

// Pool flags.
#define POOL_MANAGING 0x1U     // a worker manages the pool
#define POOL_DETACHED_CPU 0x4U // the CPU is away (or the pool floats): workers not bound

// Worker flags; a worker with a WKR_NOT_COUNTED bit does not count as
// running.
#define WKR_DYING 0x2U
#define WKR_IDLE 0x4U
#define WKR_PREPARING 0x8U
#define WKR_CPU_HEAVY 0x40U
#define WKR_UNATTACHED 0x80U
#define WKR_REBOUND 0x100U
#define WKR_NOT_COUNTED (WKR_PREPARING | WKR_CPU_HEAVY | WKR_UNATTACHED | WKR_REBOUND)

#define WQ_NR_STD_POOLS 2      // per CPU: normal and high priority
#define WQ_RUNNING_HASH_BITS 6
#define WQ_FLOATING_HASH_BITS 6
#define WQ_IDLE_TIMEOUT 30000UL      // jiffies a worker above the reserve may idle
#define WQ_MAYDAY_FIRST 2UL          // jiffies before the first mayday
#define WQ_MAYDAY_INTERVAL 10UL
#define WQ_CREATE_COOLDOWN 100UL     // jiffies between worker-creation attempts
#define WQ_POOL_ID_LIMIT 0x7fffffff

struct wq_worker_pool {
	spinlock_t lock;
	int cpu;  // -1 for floating pools
	int node; // -1 for none
	int id;
	unsigned int flags;
	unsigned long last_progress;
	struct list_head ready_list;
	int worker_count;
	int idle_count;
	struct list_head idle_workers; // most recently idle first
	struct wheel_timer idle_timer;
	struct wheel_timer mayday_timer;
	// Workers running an item, by the item's address.
	struct hash_chain_head running_hash[1 << WQ_RUNNING_HASH_BITS];
	struct wq_worker *manager;
	struct mutex attach_mutex;
	struct list_head attached_workers; // under attach_mutex
	struct completion *detach_done;    // under attach_mutex
	struct ida worker_ids;
	struct wq_attrs *attrs;
	struct hash_chain_node attr_hash_link; // floating pools
	int refs;                              // floating pools, under wq_pool_mutex
	// Changed only on the pool's own CPU; on a cache line of its own.
	alignas(SMP_CACHE_BYTES) atomic_t running_count;
	struct rcu_head rcu;
};

struct alignas(wq::kPwqAlign) pool_workqueue {
	struct wq_worker_pool *pool;
	struct workqueue *wq;
	int cur_color;
	int flushing_color; // -1 when not part of the current flush
	int refs;           // under the pool lock
	int in_flight[wq::kNrColors];
	int active;
	int max_active;
	struct list_head inactive_list;
	struct list_head wq_link;     // on wq->pwq_list (RCU)
	struct list_head mayday_link; // on wq->mayday_list (mayday lock)
	struct work_item unbound_release_work;
	struct rcu_head rcu;
};

// A flusher of a whole workqueue, on its stack.
struct wq_flush_waiter {
	struct list_head list;
	int flush_color;
	struct completion done;
};

struct workqueue {
	struct list_head pwq_list;    // RCU; changed under mutex
	struct list_head global_link; // on the workqueue list
	struct mutex mutex;
	int cur_color;
	int flushing_color;
	atomic_t flush_pending;
	struct wq_flush_waiter *flush_leader;
	struct list_head flush_queue;
	struct list_head flush_overflow;
	struct list_head mayday_list;
	struct wq_worker *rescue_worker;
	int drain_depth;
	int max_active_cfg;
	struct wq_attrs *float_attrs;
	struct pool_workqueue *default_pwq;
	void *sysfs_dev;
	struct lockdep_map lockdep_map;
	char name[24];
	struct rcu_head rcu;
	alignas(SMP_CACHE_BYTES) unsigned int flags;
	struct pool_workqueue __percpu *percpu_pwqs;
	struct pool_workqueue *node_pwqs[]; // floating: one per node id
};

struct wq_worker {
	// A worker is idle, running an item, or neither.
	union {
		struct list_head idle_link;
		struct hash_chain_node hash_link;
	};
	struct work_item *cur_item;
	work_func_t cur_func;
	struct pool_workqueue *cur_pwq;
	bool desc_set;
	char desc[24];
	struct list_head scheduled_items;
	struct task_struct *task;
	struct wq_worker_pool *pool;
	struct list_head pool_link; // on pool->attached_workers
	unsigned long idle_since;
	unsigned int flags;
	int id;
	struct workqueue *rescue_target;
};

// ---- Global state ----
extern struct mutex wq_pool_mutex;
extern struct list_head wq_all_workqueues;
extern struct idr wq_pool_idr;
extern spinlock_t wq_mayday_lock;
extern bool wq_workers_online;
extern bool wq_freezing;
extern cpumask_var_t wq_floating_cpumask;
extern struct kmem_cache *wq_pwq_cache;
extern struct waitqueue_head wq_manager_wait;
extern bool wq_numa_active;
DECLARE_PER_CPU(struct wq_worker_pool[WQ_NR_STD_POOLS], wq_cpu_pools);

#define for_each_cpu_pool(pool, cpu)                                           \
	for ((pool) = &per_cpu(wq_cpu_pools, cpu)[0];                              \
	     (pool) < &per_cpu(wq_cpu_pools, cpu)[WQ_NR_STD_POOLS]; (pool)++)

// The state word.
static inline unsigned long work_data(const struct work_item *work)
{
	return (unsigned long)__atomic_load_n(&work->data.counter, __ATOMIC_RELAXED);
}
static inline void work_data_store(struct work_item *work, unsigned long value)
{
	unsigned long old = work_data(work);
	__atomic_store_n(&work->data.counter, (long)wq::work_data_rewrite(old, value), __ATOMIC_RELAXED);
}
static inline bool work_test_and_set_pending(struct work_item *work)
{
	return __atomic_fetch_or(&work->data.counter, (long)WORK_DATA_PENDING, __ATOMIC_SEQ_CST) & WORK_DATA_PENDING;
}
static inline void work_data_set_bits(struct work_item *work, unsigned long bits)
{
	__atomic_fetch_or(&work->data.counter, (long)bits, __ATOMIC_RELAXED);
}
static inline void work_data_clear_bits(struct work_item *work, unsigned long bits)
{
	__atomic_fetch_and(&work->data.counter, (long)~bits, __ATOMIC_RELAXED);
}
static inline struct pool_workqueue *work_get_pwq(const struct work_item *work)
{
	return (struct pool_workqueue *)wq::work_data_pwq_addr(work_data(work));
}
static inline int work_get_color(const struct work_item *work) { return wq::work_data_color(work_data(work)); }

// Stores `data` with the item's static mark, ordered before later stores.
void work_set_pwq(struct work_item *work, struct pool_workqueue *pwq, int color, unsigned long extra);
void work_set_pool_keep_pending(struct work_item *work, int pool_id);
void work_set_pool_clear_pending(struct work_item *work, int pool_id);
void work_clear_data(struct work_item *work);
// The pool the item is queued on or last ran on, or none. Preemption or
// interrupts disabled (pools are freed after a scheduler-RCU grace period).
struct wq_worker_pool *work_get_pool(const struct work_item *work);
int work_get_pool_id(const struct work_item *work);

// The validator's view of flush dependencies: a map taken and dropped.
static inline void wq_lock_map_touch(struct lockdep_map *map)
{
	lock_acquire(map, 0, 0, 0, 1, nullptr, _RET_IP_);
	lock_release(map, 1, _RET_IP_);
}

// The object debugger.
void debug_work_activate(struct work_item *work);
void debug_work_deactivate(struct work_item *work);

// ---- Queueing (queue.cpp) ----
// Queues an item whose pending bit the caller owns (interrupts disabled);
// false when a draining workqueue refused it (the claim is given back).
bool wq_enqueue(int req_cpu, struct workqueue *wq, struct work_item *work);
// Inserts before `head` with the colour and extra bits (pool lock held).
void wq_insert_item(struct pool_workqueue *pwq, struct work_item *work, struct list_head *head, int color,
                    unsigned long extra);
// Moves the item and the items linked behind it to the tail of `head`;
// *nextp (if given) receives the item after the chain.
void wq_move_linked(struct work_item *work, struct list_head *head, struct work_item **nextp);
void pwq_activate_item(struct work_item *work);
void pwq_item_done(struct pool_workqueue *pwq, int color);
void pwq_get(struct pool_workqueue *pwq);
void pwq_put(struct pool_workqueue *pwq);
// pwq_put taking the pool lock; none is allowed.
void pwq_put_unlocked(struct pool_workqueue *pwq);
struct pool_workqueue *wq_node_pwq(struct workqueue *wq, int node);

// ---- Workers (worker.cpp) ----
struct wq_worker *wq_worker_alloc(int node);
struct wq_worker *wq_worker_spawn(struct wq_worker_pool *pool);
void wq_worker_retire(struct wq_worker *worker);
void wq_worker_attach(struct wq_worker *worker, struct wq_worker_pool *pool);
void wq_worker_detach(struct wq_worker *worker, struct wq_worker_pool *pool);
int wq_pool_init(struct wq_worker_pool *pool);
int wq_pool_assign_id(struct wq_worker_pool *pool);
// Frees the pool after a scheduler-RCU grace period.
void wq_pool_release_rcu(struct wq_worker_pool *pool);
struct wq_worker *wq_current_worker(void);
struct wq_worker *wq_find_running_worker(struct wq_worker_pool *pool, struct work_item *work);
void wq_wake_idle_worker(struct wq_worker_pool *pool);
struct wq_worker *wq_first_idle_worker(struct wq_worker_pool *pool);
void wq_run_one(struct wq_worker *worker, struct work_item *work);
void wq_run_scheduled(struct wq_worker *worker);
bool wq_pool_needs_worker(struct wq_worker_pool *pool);
bool wq_pool_needs_more_workers(struct wq_worker_pool *pool);
void wq_pool_mayday_timeout(unsigned long data);

// ---- Flushing and rescue (flush.cpp) ----
// A barrier behind a flushed item, on the flusher's stack: its function
// completes the wait.
struct wq_barrier_item {
	struct work_item work;
	struct completion done;
	struct task_struct *task;
};
void wq_barrier_func(struct work_item *work);
int wq_rescuer_loop(void *arg);

// ---- Floating pools and attributes (floating.cpp) ----
void pwq_init(struct pool_workqueue *pwq, struct workqueue *wq, struct wq_worker_pool *pool);
void pwq_link(struct pool_workqueue *pwq);
void pwq_adjust_max_active(struct pool_workqueue *pwq);
// Applies attributes with the hot-plug lock and wq_pool_mutex held.
int wq_apply_attrs_locked(struct workqueue *wq, const struct wq_attrs *attrs);
void wq_numa_update(struct workqueue *wq, int cpu, bool online);
void wq_numa_init(void);
void wq_floating_pools_spawn_first(void);
void wq_free_rcu(struct rcu_head *rcu);
void wq_floating_std_attrs_setup(void);
extern struct wq_attrs *wq_floating_std_attrs[WQ_NR_STD_POOLS];
extern struct wq_attrs *wq_ordered_attrs[WQ_NR_STD_POOLS];

// ---- Pure placement rules (placement.cpp) ----
u32 wq_attrs_hash(const struct wq_attrs *attrs);
bool wq_attrs_equal(const struct wq_attrs *a, const struct wq_attrs *b);
// The CPUs of `node` an attribute mask wants: fills `out` and says whether
// a node-specific pool is wanted (algorithm of the per-node update).
bool wq_node_mask(const struct cpumask *attrs_mask, bool use_numa, const struct cpumask *node_online,
                  const struct cpumask *node_possible, int cpu_going_down, struct cpumask *out);
// The next CPU after `last` in both masks, wrapping; nr_cpu_ids when none.
unsigned int wq_rr_next_cpu(int last, const struct cpumask *floating, const struct cpumask *online);
// The activity limit clamped, with the warning for a value out of range.
int wq_clamp_max_active(int max_active, unsigned int flags, const char *name);

// ---- Creation (create.cpp) ----
int wq_sysfs_add(struct workqueue *wq);
void wq_sysfs_remove(struct workqueue *wq);
void wq_watchdog_start(void);
