// The two indexes each root domain keeps for the real-time and deadline
// classes, so that a task can be pushed to a suitable CPU without looking at
// every run queue: the priority map (which CPUs run what priority level) and
// the deadline heap (the CPU whose earliest deadline is the latest at the
// root, plus the CPUs that run no deadline task).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/atomic.h>
#include <zorva/cpumask.h>
#include <zorva/spinlock_types.h>

struct task_struct;

// Levels of the priority map: -1 the CPU is not in the map, 0 idle, 1 fair
// (priorities 100-139), 2-101 real-time (101 minus the priority).
#define CPUPRI_NR_LEVELS 102
#define CPUPRI_INVALID (-1)
#define CPUPRI_IDLE 0
#define CPUPRI_NORMAL 1

struct cpupri_level {
	atomic_t count;
	cpumask_var_t mask;
};

struct cpupri {
	struct cpupri_level vectors[CPUPRI_NR_LEVELS];
	int *cpu_level;
};

// One heap entry, and through `slot` the heap position of CPU i (entry i).
struct cpudl_item {
	u64 deadline;
	int cpu;
	int slot;
};

struct cpudeadline {
	raw_spinlock_t lock;
	int used;
	cpumask_var_t free_cpu_mask;
	struct cpudl_item *items;
};

__BEGIN_C
// The level of a task priority (-1 stays -1).
int cpupri_level_of(int prio);
// 1 when some CPU the task may use runs a level below the task's; with a
// mask, the CPUs of the lowest such level the task may use.
int cpupri_find_lowest(struct cpupri *cp, struct task_struct *p, struct cpumask *lowest_mask);
// The CPU now runs priority `prio` (-1: it left the map).
void cpupri_update(struct cpupri *cp, int cpu, int prio);
// 0 or -ENOMEM (nothing left allocated).
int cpupri_setup(struct cpupri *cp);
void cpupri_teardown(struct cpupri *cp);

// 1 when the task may be offered a CPU: a free one it may use (all of them
// in the mask), or the heap's root CPU when its deadline is later than the
// task's.
int cpudeadline_find_later(struct cpudeadline *cp, struct task_struct *p, struct cpumask *later_mask);
void cpudeadline_update(struct cpudeadline *cp, int cpu, u64 deadline);
void cpudeadline_remove(struct cpudeadline *cp, int cpu);
void cpudeadline_mark_free(struct cpudeadline *cp, int cpu);
void cpudeadline_mark_busy(struct cpudeadline *cp, int cpu);
int cpudeadline_setup(struct cpudeadline *cp);
void cpudeadline_teardown(struct cpudeadline *cp);
__END_C

// a before b on a clock that may wrap.
static inline bool dl_time_before(u64 a, u64 b) { return (s64)(a - b) < 0; }
