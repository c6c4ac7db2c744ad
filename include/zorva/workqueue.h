// Workqueues: functions queued to run later in process context, where they
// may sleep, by the shared worker threads "kworker/%s" of per-CPU and
// floating pools; flushing and cancelling them; the system workqueues; and
// the start-up, CPU hot-plug and freezer entry points of the workqueue code.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>
#include <zorva/list.h>
#include <zorva/lockdep.h>
#include <zorva/timer.h>
#include <zorva/cpumask.h>

struct work_item;
struct workqueue;
struct task_struct;
typedef void (*work_func_t)(struct work_item *work);

// A unit of deferred work. `data` carries its state (pending bit, and the
// pool-workqueue while queued or the last pool while off queue); `link` is
// empty (points to itself) while the item is on no list.
struct work_item {
	atomic64_t data;
	struct list_head link;
	work_func_t func;
	struct lockdep_map lockdep_map;
};

// Bits of `data`.
#define WORK_DATA_PENDING 0x1UL   // queued, or claimed by a queuer or canceller
#define WORK_DATA_INACTIVE 0x2UL  // waits on its pool-workqueue's inactive list
#define WORK_DATA_PWQ 0x4UL       // the high bits hold a pool-workqueue
#define WORK_DATA_LINKED 0x8UL    // the next item on the list moves with this one
#define WORK_DATA_STATIC 0x10UL   // statically initialised (kept on every rewrite)
#define WORK_DATA_CANCELING 0x20UL // off queue: a canceller owns the item
// Off queue: no pool recorded (pool id 0x7fffffff in bits 6-36).
#define WORK_DATA_NO_POOL (0x7fffffffUL << 6)

// `work_busy` results.
#define WORK_STATE_PENDING 1U
#define WORK_STATE_RUNNING 2U

// A static item's validator class is keyed by its own map, which lives in
// static storage (the worker runs the item under a copy of the map).
#define __WORK_INITIALIZER(n, f)                                               \
	{{(long)(WORK_DATA_NO_POOL | WORK_DATA_STATIC)},                          \
	 {&(n).link, &(n).link},                                                   \
	 (f),                                                                      \
	 STATIC_LOCKDEP_MAP_INIT("(" #n ")", (struct lockdep_class_key *)&(n).lockdep_map)}
#define DECLARE_WORK(n, f) struct work_item n = __WORK_INITIALIZER(n, f)

// No CPU preference.
#define WORK_CPU_UNBOUND CONFIG_NR_CPUS

// A work item queued when its timer fires: on `wq`, on `cpu`.
struct delayed_work {
	struct work_item work;
	struct wheel_timer timer;
	struct workqueue *wq;
	int cpu;
};

// A work item of `execute_in_process_context`.
struct execute_work {
	struct work_item work;
};

// Workqueue flags.
#define WQ_FLOATING 0x2           // not bound to a CPU: pools chosen by attributes
#define WQ_FREEZE_WITH_TASKS 0x4  // starts nothing while the system freezes
#define WQ_MEM_RECLAIM 0x8        // may be needed to free memory: has a rescuer
#define WQ_HIGH_PRIORITY 0x10     // runs in the high-priority pools (nice -20)
#define WQ_CPU_HEAVY 0x20         // a running item does not count as running
#define WQ_IN_SYSFS 0x40          // shown in sysfs
#define WQ_POWER_SAVING 0x80      // floating when "workqueue.power_efficient" is set
#define WQ_STATE_DRAINING 0x10000 // being drained: only chained queueing
#define WQ_STATE_ORDERED 0x20000  // one item at a time, in queueing order
#define WQ_STATE_LEGACY 0x40000   // exempt from the reclaim flush warning
#define WQ_STATE_ORDERED_FIXED 0x80000 // ordered on request: limit and attributes fixed

// Attributes of floating work: the pool's nice value and CPUs, and whether
// NUMA placement is ignored.
struct wq_attrs {
	int nice;
	cpumask_var_t cpumask;
	bool ignore_numa;
};

__BEGIN_C
// The system workqueues: "events", "events_highpri", "events_long",
// "events_unbound", "events_freezable", "events_power_efficient" and
// "events_freezable_power_efficient".
extern struct workqueue *system_wq;
extern struct workqueue *system_highpri_wq;
extern struct workqueue *system_long_wq;
extern struct workqueue *system_unbound_wq;
extern struct workqueue *system_freezable_wq;
extern struct workqueue *system_power_efficient_wq;
extern struct workqueue *system_freezable_power_efficient_wq;

// Registers the item with the object debugger (on the stack or not).
void __init_work(struct work_item *work, int onstack);
void destroy_work_on_stack(struct work_item *work);
void destroy_delayed_work_on_stack(struct delayed_work *dwork);

// Queues the item on the CPU (or any, WORK_CPU_UNBOUND) unless it is
// already pending; whether it was queued. Any context.
bool queue_work_on(int cpu, struct workqueue *wq, struct work_item *work);
// The timer function of every delayed item: queues it on its workqueue/CPU.
void delayed_work_timer_fn(unsigned long data);
// Queues the item after delay jiffies (0: at once) unless it is pending;
// whether it was queued.
bool queue_delayed_work_on(int cpu, struct workqueue *wq, struct delayed_work *dwork,
                           unsigned long delay);
// Takes the item from wherever it is pending and queues it anew with the new
// delay; whether it was pending (true without queueing when a canceller owns
// it).
bool mod_delayed_work_on(int cpu, struct workqueue *wq, struct delayed_work *dwork,
                         unsigned long delay);
// WORK_STATE_PENDING and WORK_STATE_RUNNING bits (advisory).
unsigned int work_busy(struct work_item *work);
// Whether work queued for `cpu` (WORK_CPU_UNBOUND: this CPU) would wait.
bool workqueue_congested(int cpu, struct workqueue *wq);

// Waits until everything queued on the workqueue before the call has run.
void flush_workqueue(struct workqueue *wq);
// Flushes until the workqueue is empty; meanwhile only its own items may
// queue more.
void drain_workqueue(struct workqueue *wq);
// Waits until the item's last queueing has run; whether it had to wait.
bool flush_work(struct work_item *work);
bool flush_delayed_work(struct delayed_work *dwork);
// Take the item back and wait for a running instance to finish; whether it
// was pending.
bool cancel_work_sync(struct work_item *work);
bool cancel_delayed_work_sync(struct delayed_work *dwork);
// Take a pending item back without waiting; whether it was pending. Any
// context.
bool work_cancel_async(struct work_item *work);
bool cancel_delayed_work(struct delayed_work *dwork);
// Claims a pending item for its caller with interrupts disabled (saved in
// *flags): 1 when it was pending, 0 when it was idle, -EAGAIN to retry,
// -ENOENT when a canceller owns it (interrupts restored on both errors).
int work_grab_pending(struct work_item *work, bool is_dwork, unsigned long *flags);

// Creates a workqueue named by the format; none on failure.
__printf(1, 6) struct workqueue *__alloc_workqueue_key(const char *fmt, unsigned int flags, int max_active,
                                                       struct lockdep_class_key *key, const char *lock_name,
                                                       ...);
void destroy_workqueue(struct workqueue *wq);
void workqueue_set_max_active(struct workqueue *wq, int max_active);

// Runs fn at once in process context (0), or queues it on system_wq from an
// interrupt (1).
int execute_in_process_context(work_func_t fn, struct execute_work *ew);
// Runs fn(arg) in a work item on `cpu` and returns its result; the safe form
// holds CPU hot-plug off and returns -ENODEV for an offline CPU.
long work_on_cpu(int cpu, long (*fn)(void *), void *arg);
long work_on_cpu_safe(int cpu, long (*fn)(void *), void *arg);
// Runs func on every online CPU and waits for all; 0 or a negative error.
int work_run_on_each_cpu(work_func_t func);

// Floating workqueue attributes.
struct wq_attrs *wq_attrs_alloc(gfp_t gfp);
void wq_attrs_free(struct wq_attrs *attrs);
void wq_attrs_copy(struct wq_attrs *to, const struct wq_attrs *from);
// Gives a floating workqueue new attributes: 0, -EINVAL or -ENOMEM.
int wq_apply_attrs(struct workqueue *wq, const struct wq_attrs *attrs);
// Sets the CPUs floating work may run on: 0, -EINVAL or -ENOMEM.
int workqueue_set_floating_cpumask(const struct cpumask *mask);

// CPU hot-plug steps "workqueue:prepare" (start-up) and "workqueue:online"
// (start-up and tear-down).
int wq_cpu_prepare(unsigned int cpu);
int wq_cpu_online(unsigned int cpu);
int wq_cpu_offline(unsigned int cpu);
// The freezer: freezable workqueues stop starting items, report whether any
// still runs, and start again.
void workqueues_freeze_begin(void);
bool workqueues_freeze_busy(void);
void workqueues_thaw_all(void);

// The scheduler's calls for workqueue workers: one is activated on `cpu`;
// one blocks (the worker to wake in its place, or none).
void wq_hook_worker_wakes(struct task_struct *task, int cpu);
struct task_struct *wq_hook_worker_sleeps(struct task_struct *task);
// Whether the current task is a workqueue worker, a rescuer.
bool current_is_workqueue_worker(void);
bool wq_current_is_rescuer(void);
// The function the current worker runs, or none.
work_func_t wq_current_work_func(void);
// From a work function: describes the work for stack dumps.
__printf(1, 2) void worker_set_description(const char *fmt, ...);
// Prints the workqueue, function and description of a worker task.
void wq_worker_info_print(const char *log_lvl, struct task_struct *task);
// Prints the busy workqueues and pools.
void wq_dump_state(void);
__END_C

static inline bool work_pending(const struct work_item *work)
{
	return __atomic_load_n(&work->data.counter, __ATOMIC_RELAXED) & WORK_DATA_PENDING;
}
static inline bool delayed_work_pending(const struct delayed_work *dwork)
{
	return work_pending(&dwork->work);
}
static inline struct delayed_work *to_delayed_work(struct work_item *work)
{
	return (struct delayed_work *)((char *)work - __builtin_offsetof(struct delayed_work, work));
}

#define __INIT_WORK(_work, _func, _onstack, _name)                             \
	do {                                                                       \
		static struct lockdep_class_key __key;                                 \
		__init_work((_work), (_onstack));                                      \
		(_work)->data.counter = (long)WORK_DATA_NO_POOL;                       \
		lockdep_init_map(&(_work)->lockdep_map, (_name), &__key, 0);           \
		INIT_LIST_HEAD(&(_work)->link);                                        \
		(_work)->func = (_func);                                               \
	} while (0)

#define INIT_WORK(_work, _func) __INIT_WORK((_work), (_func), 0, "(" #_work ")")
#define INIT_WORK_ONSTACK(_work, _func) __INIT_WORK((_work), (_func), 1, "(" #_work ")")

// Delayed items: the timer is interrupt-safe, so that a canceller may stop
// it with interrupts disabled.
#define __INIT_DELAYED_WORK(_dwork, _func, _tflags, _onstack)                  \
	do {                                                                       \
		static struct lockdep_class_key __tkey;                                \
		__INIT_WORK(&(_dwork)->work, (_func), (_onstack), "(" #_dwork ")");    \
		init_timer_key(&(_dwork)->timer, TIMER_IRQSAFE | (_tflags), #_dwork, &__tkey); \
		(_dwork)->timer.function = delayed_work_timer_fn;                      \
		(_dwork)->timer.data = (unsigned long)(_dwork);                        \
		(_dwork)->wq = nullptr;                                                \
		(_dwork)->cpu = WORK_CPU_UNBOUND;                                      \
	} while (0)

#define INIT_DELAYED_WORK(_dwork, _func) __INIT_DELAYED_WORK(_dwork, _func, 0, 0)
#define INIT_DELAYED_WORK_ONSTACK(_dwork, _func) __INIT_DELAYED_WORK(_dwork, _func, 0, 1)
// A delayed item whose timer does not wake an idle CPU.
#define INIT_DEFERRABLE_WORK(_dwork, _func) __INIT_DELAYED_WORK(_dwork, _func, TIMER_DEFERRABLE, 0)

static inline bool queue_work(struct workqueue *wq, struct work_item *work)
{
	return queue_work_on(WORK_CPU_UNBOUND, wq, work);
}
static inline bool queue_delayed_work(struct workqueue *wq, struct delayed_work *dwork, unsigned long delay)
{
	return queue_delayed_work_on(WORK_CPU_UNBOUND, wq, dwork, delay);
}
static inline bool mod_delayed_work(struct workqueue *wq, struct delayed_work *dwork, unsigned long delay)
{
	return mod_delayed_work_on(WORK_CPU_UNBOUND, wq, dwork, delay);
}
static inline bool schedule_work(struct work_item *work) { return queue_work(system_wq, work); }
static inline bool schedule_work_on(int cpu, struct work_item *work)
{
	return queue_work_on(cpu, system_wq, work);
}
static inline bool schedule_delayed_work(struct delayed_work *dwork, unsigned long delay)
{
	return queue_delayed_work(system_wq, dwork, delay);
}
static inline bool schedule_delayed_work_on(int cpu, struct delayed_work *dwork, unsigned long delay)
{
	return queue_delayed_work_on(cpu, system_wq, dwork, delay);
}
static inline void flush_scheduled_work(void) { flush_workqueue(system_wq); }

// Every creating call site names its own validator class after its name
// format.
#define alloc_workqueue(fmt, flags, max_active, ...)                           \
	({                                                                         \
		static struct lockdep_class_key __key;                                 \
		__alloc_workqueue_key((fmt), (flags), (max_active), &__key, #fmt, ##__VA_ARGS__); \
	})
// One item at a time, in queueing order, for good.
#define alloc_ordered_workqueue(fmt, flags, ...)                               \
	alloc_workqueue(fmt, WQ_FLOATING | WQ_STATE_ORDERED | WQ_STATE_ORDERED_FIXED | (flags), 1, ##__VA_ARGS__)

__BEGIN_C
// Start-up: the pools and system workqueues (before interrupts are
// enabled), then the first workers (from the first kernel thread).
void workqueue_early_setup(void);
void workqueue_late_setup(void);
__END_C
