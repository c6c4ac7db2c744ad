// Scheduling domains: the per-CPU hierarchy of CPU sets (hardware threads
// of a core, cores sharing a cache, the CPUs of a node, then ever wider NUMA
// distances) over which the fair class balances load, each divided into
// groups; the topology table the hierarchy is built from; the per-CPU
// shortcuts to the last-level-cache domain and its shared record.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/atomic.h>
#include <zorva/cpumask.h>
#include <zorva/percpu.h>
#include <zorva/rcupdate.h>

// Domain flags; the topology table may supply only SD_TOPOLOGY_FLAGS.
#define SD_LOAD_BALANCE 0x0001
#define SD_NEWIDLE_BALANCE 0x0002
#define SD_EXEC_BALANCE 0x0004
#define SD_FORK_BALANCE 0x0008
#define SD_WAKE_BALANCE 0x0010
#define SD_AFFINE_WAKE 0x0020
#define SD_ASYM_CAPACITY 0x0040
#define SD_SHARED_CAPACITY 0x0080
#define SD_SHARED_POWER 0x0100
#define SD_SHARED_PACKAGE 0x0200
#define SD_SERIAL 0x0400
#define SD_ASYM_PACK 0x0800
#define SD_SIBLING_FIRST 0x1000
#define SD_OVERLAPPING 0x2000
#define SD_NUMA_LEVEL 0x4000
#define SD_TOPOLOGY_FLAGS 0x4BC0
// The flags that make a domain worth having only with two or more groups.
#define SD_GROUP_NEEDING_FLAGS 0x03CF

// Idle types of a balance attempt.
enum cpu_idle_type {
	CPU_IDLE = 0,
	CPU_NOT_IDLE = 1,
	CPU_NEWLY_IDLE = 2,
	CPU_MAX_IDLE_TYPES = 3,
};

struct sched_group;

// Shared by the CPUs of one last-level-cache domain.
struct sd_shared {
	atomic_t refs;
	atomic_t busy_cpus;
	int idle_cores;
};

// The capacity of a group's CPUs, shared by the groups that cover the same
// CPUs at one level.
struct sched_group_capacity {
	atomic_t refs;
	unsigned long capacity;
	unsigned long min_capacity;
	unsigned long update_at;
	int imbalanced;
	int id;
	// The CPUs that balance for the group; sized for nr_cpu_ids, last.
	unsigned long balance_mask[];
};

struct sched_group {
	struct sched_group *next;
	atomic_t refs;
	unsigned int weight;
	struct sched_group_capacity *capacity_record;
	int preferred_cpu;
	unsigned long cpumask[];
};

static inline struct cpumask *sched_group_span(struct sched_group *sg) { return (struct cpumask *)sg->cpumask; }
static inline struct cpumask *group_balance_mask(struct sched_group *sg)
{
	return (struct cpumask *)sg->capacity_record->balance_mask;
}

// Per-level build data: each CPU's domain, shared record, group and group
// capacity record at that level, used only while building.
struct sd_build_data {
	struct sched_domain **sd;
	struct sd_shared **sds;
	struct sched_group **sg;
	struct sched_group_capacity **sgc;
};

struct sched_domain {
	struct sched_domain *parent;
	struct sched_domain *child;
	struct sched_group *groups;
	unsigned long min_interval;
	unsigned long max_interval;
	unsigned int busy_factor;
	unsigned int imbalance_pct;
	unsigned int cache_nice_tries;
	unsigned int busy_idx;
	unsigned int idle_idx;
	unsigned int newidle_idx;
	unsigned int wake_idx;
	unsigned int forkexec_idx;
	unsigned int smt_bonus;
	int tickless_idle;
	int flags;
	int depth;
	unsigned long balanced_at;
	unsigned int balance_period;
	unsigned int balance_failures;
	u64 max_newidle_lb_cost;
	unsigned long newidle_cost_decay_at;
	u64 idle_scan_cost;
	// Statistics, kept while scheduler statistics are on: load balancing
	// per idle type, active balancing, wake-up placement.
	unsigned int balance_calls[CPU_MAX_IDLE_TYPES];
	unsigned int balance_failed[CPU_MAX_IDLE_TYPES];
	unsigned int balance_balanced[CPU_MAX_IDLE_TYPES];
	unsigned int balance_imbalance[CPU_MAX_IDLE_TYPES];
	unsigned int balance_gained[CPU_MAX_IDLE_TYPES];
	unsigned int balance_hot_gained[CPU_MAX_IDLE_TYPES];
	unsigned int balance_no_busy_queue[CPU_MAX_IDLE_TYPES];
	unsigned int balance_no_busy_group[CPU_MAX_IDLE_TYPES];
	unsigned int active_calls;
	unsigned int active_failed;
	unsigned int active_pushed;
	unsigned int ttwu_wake_remote;
	unsigned int ttwu_move_affine;
	unsigned int ttwu_move_balance;
	const char *name;
	union {
		struct sd_build_data *build_data;
		struct rcu_head rcu;
	};
	struct sd_shared *shared;
	unsigned int span_size;
	unsigned long span[];
};

static inline struct cpumask *sched_domain_span(struct sched_domain *sd) { return (struct cpumask *)sd->span; }

// One row of the topology table.
typedef const struct cpumask *(*sched_domain_mask_f)(int cpu);
typedef int (*sched_domain_flags_f)(void);

#define SDTL_OVERLAP 0x01

struct sched_topology_level {
	sched_domain_mask_f mask;
	sched_domain_flags_f sd_flags;
	int flags;
	int numa_level;
	struct sd_build_data data;
	const char *name;
};

// Relax level attribute of a partition (-1: the default applies).
struct sched_domain_attr {
	int relax_domain_level;
};

#define for_each_domain(cpu, __sd) \
	for (__sd = rcu_dereference_raw(cpu_rq(cpu)->sd); __sd; __sd = __sd->parent)

__BEGIN_C
// The table in use (ended by a row without mask function), and each CPU's
// shortcuts refreshed at every attach.
extern struct sched_topology_level *sched_topology_table;
DECLARE_PER_CPU(struct sched_domain *, sd_llc);
DECLARE_PER_CPU(int, sd_llc_size);
DECLARE_PER_CPU(int, sched_llc_id);
DECLARE_PER_CPU(struct sd_shared *, sd_llc_shared);
DECLARE_PER_CPU(struct sched_domain *, sd_numa);
DECLARE_PER_CPU(struct sched_domain *, sd_asym);
extern int sched_smt_active;
extern int sched_domain_level_max;
extern bool sched_debug_enabled;
extern int default_relax_domain_level;

// Building (the caller holds sched_domains_mutex): one CPU's chain per CPU
// of `cpu_map`, with its groups, for the partition's attribute; 0 or
// -ENOMEM (nothing left allocated). The chains are returned in d_chain
// (indexed by CPU; the bottom domain of each), not attached yet.
struct sd_build_result {
	struct sched_domain **bottom;
};
int sched_domains_build_chains(const struct cpumask *cpu_map, struct sched_domain_attr *attr,
                               struct sd_build_result *out);
// Frees the preallocated records no domain took, and the build arrays.
void sched_domains_build_cleanup(const struct cpumask *cpu_map);
// Whether a domain is degenerate by itself, and whether a parent adds
// nothing to its child.
bool sched_domain_is_degenerate(struct sched_domain *sd);
bool sched_domain_parent_redundant(struct sched_domain *sd, struct sched_domain *parent);
// Drops the redundant parents (and a degenerate bottom) of a chain; the
// chain that remains (none when nothing does).
struct sched_domain *sched_domain_chain_prune(struct sched_domain *sd);
// Frees a domain record with its groups, and a whole chain upwards.
void sched_domain_free(struct sched_domain *sd);
void sched_domain_chain_free(struct sched_domain *sd);
// The first CPU of the group's balance mask.
int sched_group_balance_cpu(struct sched_group *sg);
// The CPU of `mask` a task last run on `cpu` should be pushed to: `cpu`
// itself, else this CPU or the first of the mask within the smallest
// wake-affine domain of `cpu`, else this CPU, else any; -1 for none.
int sched_nearest_cpu_of(int cpu, const struct cpumask *mask);
// The packing priority of a CPU (lower numbers are preferred).
int cfs_asym_priority(int cpu);
// The NUMA rows' mask and flags functions and the level being built.
const struct cpumask *sched_numa_mask_fn(int cpu);
int cpu_numa_flags_fn(void);
extern int numa_current_level;
extern int numa_distance_levels;
extern int numa_max_distance;
extern int numa_topology_type;
extern int *numa_level_distance;
extern struct cpumask ***numa_level_masks;
void sched_numa_init(void);
void sched_numa_masks_add_cpu(unsigned int cpu);
void sched_numa_masks_remove_cpu(unsigned int cpu);
bool sched_numa_distance_known(int distance);
void sched_topology_install(struct sched_topology_level *table);
__END_C
