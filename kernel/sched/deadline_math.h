// The arithmetic of the deadline class's bandwidth servers, apart from the
// queues: which parameters are valid, the replenishment of an instance, the
// overflow test of a waking task, the 0-lag time, the reclaiming (GRUB)
// scaling of charged time and the admission test of a root domain. All
// times are nanoseconds; utilisations are 20-bit fixed point.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/sched.h>

// Ratios of bandwidth are 20-bit fixed point.
#define BW_FRAC_SHIFT 20
#define BW_UNIT (1ULL << BW_FRAC_SHIFT)
#define RUNTIME_UNLIMITED (~0ULL)

// The overflow test drops 10 bits of each factor (about a microsecond).
#define DL_OVERFLOW_SHIFT 10
// The reclaim ratio's fraction bits.
#define RECLAIM_RATIO_SHIFT 8
#define DL_BW_UNLIMITED (~0ULL)

__BEGIN_C
// Utilisation of runtime per period (20-bit fixed point; one CPU for an
// unlimited runtime, 0 for a zero period).
u64 rt_ratio(u64 period, u64 runtime);

// runtime <= deadline <= period (period 0: the deadline), runtime at least
// 1024, no bit 63 in deadline or period.
bool dl_params_valid(const struct sched_attr *attr);
void dl_set_params(struct task_struct *p, const struct sched_attr *attr);
void dl_get_params(const struct task_struct *p, struct sched_attr *attr);
bool dl_params_changed(const struct task_struct *p, const struct sched_attr *attr);
void dl_clear_params(struct task_struct *p);

// Would the runtime left, used up to the deadline, exceed the reserved
// bandwidth of `pi` at time t?
bool dl_entity_overflow(const struct dl_entity *e, const struct dl_entity *pi, u64 t);
// A fresh budget for e from pi's parameters at time t (several periods
// when it overran by several); a deadline still in the past restarts the
// instance at t.
void dl_entity_replenish_at(struct dl_entity *e, const struct dl_entity *pi, u64 t);
// A waking entity keeps its instance unless its deadline passed or its
// runtime would overflow; a constrained one is given what its density
// allows up to its deadline instead.
void dl_entity_wakeup_at(struct dl_entity *e, const struct dl_entity *pi, u64 t);
// Nanoseconds from t to the 0-lag time (negative: already passed).
s64 dl_zerolag_from(const struct dl_entity *e, u64 t);
// The time charged to a reclaiming task for delta ns of run.
u64 dl_reclaim_scale(u64 delta, u64 this_bw, u64 running_bw, u64 spare_bw, u64 reclaim_ratio, u64 task_bw);
// Would total - old + new exceed bw on each of `cpus` CPUs?
bool dl_bw_overflows(u64 bw, u64 total_bw, int cpus, u64 old_bw, u64 new_bw);
// The per-CPU limit and the reclaim values for a global runtime and
// period (runtime all ones: unlimited).
u64 dl_bw_limit(u64 period, u64 runtime);
void dl_reclaim_values(u64 period, u64 runtime, u64 *reclaim_ratio, u64 *spare_bw);
__END_C
