// The fair class's load balancing between CPUs, shared by its files: the
// environment of one balance attempt, the statistics of a group and of a
// domain, the decision arithmetic (lb_math.cpp: which group is busiest and
// how much load to move, the load history of each CPU), and the balancer's
// entry points (fair_balance.cpp, fair_nohz.cpp, fair_select.cpp).
#pragma once

#include "fair.h"
#include "sched_topology.h"

// Flags of a balance attempt.
#define LBF_ALL_PINNED 0x01
#define LBF_NEED_BREAK 0x02
#define LBF_DST_PINNED 0x04
#define LBF_SOME_PINNED 0x08

// How many tasks one batch of a balance attempt examines.
#define SCHED_NR_MIGRATE_BREAK 32

// NUMA class of a source queue: regular tasks, remote ones, or all.
enum fbq_type { FBQ_REGULAR = 0, FBQ_REMOTE = 1, FBQ_ALL = 2 };

enum group_type { GROUP_OTHER = 0, GROUP_IMBALANCED = 1, GROUP_OVERLOADED = 2 };

// The full capacity margin of wake-up placement (about 20%).
#define CAPACITY_MARGIN 1280

struct lb_env {
	struct sched_domain *sd;
	struct rq *src_rq;
	int src_cpu;
	int dst_cpu;
	struct rq *dst_rq;
	struct cpumask *dst_grpmask;
	int new_dst_cpu;
	enum cpu_idle_type idle;
	long imbalance;
	struct cpumask *cpus;
	unsigned int flags;
	unsigned int loop;
	unsigned int loop_break;
	unsigned int loop_max;
	enum fbq_type fbq_type;
	struct list_head tasks;
};

struct lb_group_stats {
	unsigned long avg_load;
	unsigned long group_load;
	unsigned long sum_weighted_load;
	unsigned long load_per_task;
	unsigned long group_capacity;
	unsigned long group_util;
	unsigned int sum_nr_running;
	unsigned int idle_cpus;
	unsigned int group_weight;
	enum group_type group_type;
	int group_no_capacity;
	unsigned int nr_numa_running;
	unsigned int nr_preferred_running;
};

struct lb_domain_stats {
	struct sched_group *busiest;
	struct sched_group *local;
	unsigned long total_load;
	unsigned long total_capacity;
	unsigned long avg_load;
	struct lb_group_stats busiest_stat;
	struct lb_group_stats local_stat;
	// The destination CPU's load per task (weighted load per fair task,
	// 0 without any), for a local group that runs nothing.
	unsigned long dst_load_per_task;
};

__BEGIN_C
extern unsigned int sysctl_sched_nr_migrate;
extern unsigned long max_load_balance_interval;

// Load history (lb_math.cpp): old decayed by `missed` ticks at index idx.
unsigned long cfs_cpu_load_decay(unsigned long load, unsigned long missed, int idx);
// Folds a load sample with `pending` ticks since the last one into the
// five histories.
void cfs_cpu_load_fold(unsigned long cpu_load[5], unsigned long load, unsigned long pending);

// The decision of a balance attempt over the domain's statistics: 0 when
// balanced (env->imbalance 0), 1 with env->imbalance set.
int cfs_lb_decide(struct lb_env *env, struct lb_domain_stats *sds);
// The amount to move (sets env->imbalance).
void cfs_lb_calculate_imbalance(struct lb_env *env, struct lb_domain_stats *sds);
void cfs_lb_small_imbalance(struct lb_env *env, struct lb_domain_stats *sds);
// Whether the group has room for more, or is over its capacity.
bool cfs_group_has_capacity(struct lb_env *env, struct lb_group_stats *sgs);
bool cfs_group_is_overloaded(struct lb_env *env, struct lb_group_stats *sgs);

// Balancing (fair_balance.cpp).
int cfs_load_balance(int this_cpu, struct rq *this_rq, struct sched_domain *sd, enum cpu_idle_type idle,
                     int *continue_balancing);
void cfs_rebalance_domains(struct rq *rq, enum cpu_idle_type idle);
void cfs_update_group_capacity(struct sched_domain *sd, int cpu);
int cfs_active_balance_stop(void *data);
bool cfs_can_migrate(struct task_struct *p, struct lb_env *env);
void cfs_attach_task(struct rq *rq, struct task_struct *p);
unsigned long cfs_weighted_cpuload(struct rq *rq);
unsigned long cfs_source_load(int cpu, int type);
unsigned long cfs_target_load(int cpu, int type);
unsigned long cfs_cpu_util(int cpu);
unsigned long cfs_capacity_of(int cpu);
unsigned long cfs_capacity_orig_of(int cpu);
unsigned long cfs_balance_interval_jiffies(struct sched_domain *sd, int cpu_busy);

// Wake-up, fork and exec placement (fair_select.cpp).
int cfs_select_idle_sibling(struct task_struct *p, int prev, int target);
struct sched_group *cfs_find_idlest_group(struct sched_domain *sd, struct task_struct *p, int this_cpu, int sd_flag);
int cfs_find_idlest_group_cpu(struct sched_group *group, struct task_struct *p, int this_cpu);

// Load history and the tickless balancer (fair_nohz.cpp).
void cfs_cpu_load_update(struct rq *rq, unsigned long load, unsigned long pending);
void cfs_cpu_load_idle(struct rq *rq);
void cfs_nohz_exit_idle(int cpu);
void cfs_sd_state_busy(void);
void cfs_update_idle_core(struct rq *rq);
void cfs_update_max_interval(void);
void cfs_nohz_lower_next_balance(unsigned long next);
__END_C
