// Scheduling domains in use: building a partition's chains with its root
// domain and attaching them to the run queues under RCU, the per-CPU
// shortcuts to the cache and NUMA domains, the root domains themselves
// (each CPU's run queue belongs to one; a root domain lives while run queues
// reference it), rebuilding partitions when the cpuset code asks, the domain
// debug output, and the boot options "isolcpus=", "relax_domain_level=" and
// "sched_debug". The building itself is topology_build.cpp.
#include "sched.h"
#include "fair_lb.h"
#include "deadline.h"
#include <zorva/mutex.h>
#include <zorva/slab.h>
#include <zorva/printk.h>
#include <zorva/init.h>
#include <zorva/kstrtox.h>
#include <zorva/cpuhotplug.h>

extern "C" {
DEFINE_MUTEX(sched_domains_mutex);
DEFINE_PER_CPU(struct sched_domain *, sd_llc);
DEFINE_PER_CPU(int, sd_llc_size);
DEFINE_PER_CPU(int, sched_llc_id);
DEFINE_PER_CPU(struct sd_shared *, sd_llc_shared);
DEFINE_PER_CPU(struct sched_domain *, sd_numa);
DEFINE_PER_CPU(struct sched_domain *, sd_asym);
// The SMT-present switch (on while positive) of wake-up placement.
int sched_smt_active;
// CPUs left out of every default partition ("isolcpus=").
cpumask_var_t cpu_isolated_map;
}

namespace {

// The current partition.
cpumask_var_t *doms_cur;
int ndoms_cur;
struct sched_domain_attr *dattr_cur;
cpumask_var_t fallback_doms;

void free_rootdomain(struct rcu_head *rcu)
{
	struct root_domain *rd = container_of(rcu, struct root_domain, rcu);

	cpupri_teardown(&rd->cpupri);
	cpudeadline_teardown(&rd->cpudl);
	kfree(rd);
}

int root_domain_init(struct root_domain *rd)
{
	cpumask_clear(&rd->span);
	cpumask_clear(&rd->online);
	cpumask_clear(&rd->dlo_mask);
	cpumask_clear(&rd->rto_mask);
	atomic_set(&rd->dlo_count, 0);
	atomic_set(&rd->rto_count, 0);
	dl_bw_init(&rd->dl_bw);
	if (cpudeadline_setup(&rd->cpudl))
		return -ENOMEM;
	if (cpupri_setup(&rd->cpupri)) {
		cpudeadline_teardown(&rd->cpudl);
		return -ENOMEM;
	}
	return 0;
}

struct root_domain *alloc_rootdomain(void)
{
	auto *rd = (struct root_domain *)kzalloc(sizeof(struct root_domain), GFP_KERNEL);
	if (!rd)
		return nullptr;
	if (root_domain_init(rd)) {
		kfree(rd);
		return nullptr;
	}
	return rd;
}

void free_chain_rcu(struct rcu_head *rcu)
{
	sched_domain_chain_free(container_of(rcu, struct sched_domain, rcu));
}

// The highest domain of the contiguous run from the bottom with `flag`.
struct sched_domain *highest_flag_domain(int cpu, int flag)
{
	struct sched_domain *sd, *hsd = nullptr;

	for_each_domain(cpu, sd) {
		if (!(sd->flags & flag))
			break;
		hsd = sd;
	}
	return hsd;
}

struct sched_domain *lowest_flag_domain(int cpu, int flag)
{
	struct sched_domain *sd;

	for_each_domain(cpu, sd) {
		if (sd->flags & flag)
			break;
	}
	return sd;
}

void update_top_cache_domain(int cpu)
{
	struct sd_shared *sds = nullptr;
	int id = cpu, size = 1;

	struct sched_domain *sd = highest_flag_domain(cpu, SD_SHARED_PACKAGE);
	if (sd) {
		id = (int)cpumask_first(sched_domain_span(sd));
		size = (int)cpumask_weight(sched_domain_span(sd));
		sds = sd->shared;
	}
	rcu_assign_pointer(per_cpu(sd_llc, cpu), sd);
	per_cpu(sd_llc_size, cpu) = size;
	per_cpu(sched_llc_id, cpu) = id;
	rcu_assign_pointer(per_cpu(sd_llc_shared, cpu), sds);
	rcu_assign_pointer(per_cpu(sd_numa, cpu), lowest_flag_domain(cpu, SD_NUMA_LEVEL));
	rcu_assign_pointer(per_cpu(sd_asym, cpu), highest_flag_domain(cpu, SD_ASYM_PACK));
}

// ---- Debug output --------------------------------------------------------------------

int debug_one_level(struct sched_domain *sd, int cpu, int level, struct cpumask *groupmask)
{
	struct sched_group *group = sd->groups;

	cpumask_clear(groupmask);
	printk(KERN_DEBUG "%*s domain-%d: ", level, "", level);
	if (!(sd->flags & SD_LOAD_BALANCE)) {
		printk(KERN_CONT "does not load-balance\n");
		if (sd->parent)
			printk(KERN_ERR "ERROR: !SD_LOAD_BALANCE domain has parent");
		return -1;
	}
	printk(KERN_CONT "span=%*pbl level=%s\n", cpumask_pr_args(sched_domain_span(sd)), sd->name);
	if (!cpumask_test_cpu((unsigned int)cpu, sched_domain_span(sd)))
		printk(KERN_ERR "ERROR: domain->span does not contain CPU%d\n", cpu);
	if (!cpumask_test_cpu((unsigned int)cpu, sched_group_span(group)))
		printk(KERN_ERR "ERROR: domain->groups does not contain CPU%d\n", cpu);

	printk(KERN_DEBUG "%*s groups:", level + 1, "");
	do {
		if (!group) {
			printk(KERN_CONT "\n");
			printk(KERN_ERR "ERROR: group is NULL\n");
			break;
		}
		if (!cpumask_weight(sched_group_span(group))) {
			printk(KERN_CONT "\n");
			printk(KERN_ERR "ERROR: empty group\n");
			break;
		}
		if (!(sd->flags & SD_OVERLAPPING) && cpumask_intersects(groupmask, sched_group_span(group))) {
			printk(KERN_CONT "\n");
			printk(KERN_ERR "ERROR: repeated CPUs\n");
			break;
		}
		cpumask_or(groupmask, groupmask, sched_group_span(group));
		printk(KERN_CONT " %d:{ span=%*pbl", group->capacity_record->id,
		       cpumask_pr_args(sched_group_span(group)));
		if ((sd->flags & SD_OVERLAPPING) && !cpumask_equal(group_balance_mask(group), sched_group_span(group)))
			printk(KERN_CONT " mask=%*pbl", cpumask_pr_args(group_balance_mask(group)));
		if (group->capacity_record->capacity != SCHED_CAPACITY_SCALE)
			printk(KERN_CONT " cap=%lu", group->capacity_record->capacity);
		if (group == sd->groups && sd->child &&
		    !cpumask_equal(sched_domain_span(sd->child), sched_group_span(group)))
			printk(KERN_ERR "ERROR: domain->groups does not match domain->child\n");
		printk(KERN_CONT " }");
		group = group->next;
		if (group != sd->groups)
			printk(KERN_CONT ",");
	} while (group != sd->groups);
	printk(KERN_CONT "\n");

	if (!cpumask_equal(sched_domain_span(sd), groupmask))
		printk(KERN_ERR "ERROR: groups don't span domain->span\n");
	if (sd->parent && !cpumask_subset(groupmask, sched_domain_span(sd->parent)))
		printk(KERN_ERR "ERROR: parent span is not a superset of domain->span\n");
	return 0;
}

void debug_chain(struct sched_domain *sd, int cpu)
{
	if (!sched_debug_enabled)
		return;
	if (!sd) {
		printk(KERN_DEBUG "CPU%d attaching NULL sched-domain.\n", cpu);
		return;
	}
	cpumask_var_t groupmask;
	if (!zalloc_cpumask_var(&groupmask, GFP_KERNEL))
		return;
	printk(KERN_DEBUG "CPU%d attaching sched-domain(s):\n", cpu);
	for (int level = 0; sd; level++, sd = sd->parent)
		if (debug_one_level(sd, cpu, level, groupmask))
			break;
	free_cpumask_var(groupmask);
}

bool dattrs_equal(struct sched_domain_attr *cur, int idx_cur, struct sched_domain_attr *next, int idx_new)
{
	struct sched_domain_attr none = {-1};

	if (!next && !cur)
		return true;
	const struct sched_domain_attr *a = cur ? &cur[idx_cur] : &none;
	const struct sched_domain_attr *b = next ? &next[idx_new] : &none;
	return a->relax_domain_level == b->relax_domain_level;
}

void detach_destroy_domains(const struct cpumask *cpu_map)
{
	unsigned int i;

	rcu_read_lock();
	for_each_cpu(i, cpu_map)
		sched_domains_attach_cpu(nullptr, &default_root_domain, (int)i);
	rcu_read_unlock();
}

// ---- Boot options ------------------------------------------------------------------------

int __init isolated_cpu_setup(char *str)
{
	if (!cpu_isolated_map)
		boot_cpumask_alloc(&cpu_isolated_map);
	cpumask_clear(cpu_isolated_map);
	if (bitmap_parselist(str, cpumask_bits(cpu_isolated_map), (int)nr_cpu_ids) < 0) {
		printk(KERN_ERR "sched: Error, all isolcpus= values must be between 0 and %u\n", nr_cpu_ids);
		cpumask_clear(cpu_isolated_map);
		return 0;
	}
	return 1;
}

int __init relax_domain_level_setup(char *str)
{
	if (kstrtoint(str, 0, &default_relax_domain_level))
		printk(KERN_WARNING "Unable to set relax_domain_level\n");
	return 1;
}

int __init sched_debug_setup(char *str)
{
	sched_debug_enabled = true;
	return 0;
}

} // namespace

__setup("isolcpus=", isolated_cpu_setup);
__setup("relax_domain_level=", relax_domain_level_setup);
early_param("sched_debug", sched_debug_setup);

extern "C" {

void sched_topology_install(struct sched_topology_level *table)
{
	WARN_ONCE(sched_smp_initialised, "kernel/sched/topology.cpp:1223 topology installed after start-up\n");
	sched_topology_table = table;
}

int default_root_domain_init(void)
{
	int ret = root_domain_init(&default_root_domain);
	atomic_set(&default_root_domain.refs, 1);
	return ret;
}

void sched_rq_set_root(struct rq *rq, struct root_domain *rd)
{
	struct root_domain *old_rd = nullptr;
	struct rq_lock_cookie rf;

	rq_lock_irqsave(rq, &rf);
	if (rq->rd) {
		old_rd = rq->rd;
		if (cpumask_test_cpu((unsigned int)rq->cpu, &old_rd->online))
			rq_set_offline(rq);
		cpumask_clear_cpu((unsigned int)rq->cpu, &old_rd->span);
		// The last reference goes after a grace period; the default
		// domain holds one of its own.
		if (!atomic_dec_and_test(&old_rd->refs))
			old_rd = nullptr;
	}
	atomic_inc(&rd->refs);
	rq->rd = rd;
	cpumask_set_cpu((unsigned int)rq->cpu, &rd->span);
	if (cpumask_test_cpu((unsigned int)rq->cpu, cpu_active_mask))
		rq_set_online(rq);
	rq_unlock_irqrestore(rq, &rf);
	if (old_rd)
		call_rcu_sched(&old_rd->rcu, free_rootdomain);
}

void sched_domains_attach_cpu(struct sched_domain *sd, struct root_domain *rd, int cpu)
{
	struct rq *rq = cpu_rq((unsigned int)cpu);

	sd = sched_domain_chain_prune(sd);
	debug_chain(sd, cpu);
	sched_rq_set_root(rq, rd);
	struct sched_domain *old = rq->sd;
	rcu_assign_pointer(rq->sd, sd);
	// Readers under RCU-sched may still walk the old chain.
	if (old)
		call_rcu_sched(&old->rcu, free_chain_rcu);
	update_top_cache_domain(cpu);
}

int sched_domains_build(const struct cpumask *cpu_map, struct sched_domain_attr *attr)
{
	struct sd_build_result res = {};
	int ret = sched_domains_build_chains(cpu_map, attr, &res);
	if (ret)
		return ret;

	struct root_domain *rd = alloc_rootdomain();
	unsigned int i;
	if (!rd) {
		for_each_cpu(i, cpu_map)
			sched_domain_chain_free(res.bottom[i]);
		sched_domains_build_cleanup(cpu_map);
		kfree(res.bottom);
		return -ENOMEM;
	}
	for (int c = (int)nr_cpu_ids - 1; c >= 0; c--) {
		if (!cpumask_test_cpu((unsigned int)c, cpu_map))
			continue;
		for (struct sched_domain *sd = res.bottom[c]; sd; sd = sd->parent) {
			struct sched_group *sg = sd->groups;
			do {
				if (c == sched_group_balance_cpu(sg))
					cfs_update_group_capacity(sd, c);
				sg = sg->next;
			} while (sg != sd->groups);
		}
	}

	rcu_read_lock();
	for_each_cpu(i, cpu_map) {
		struct rq *rq = cpu_rq(i);
		if (rq->cpu_capacity_orig > READ_ONCE(rd->max_cpu_capacity))
			WRITE_ONCE(rd->max_cpu_capacity, rq->cpu_capacity_orig);
		sched_domains_attach_cpu(res.bottom[i], rd, (int)i);
	}
	rcu_read_unlock();
	if (sched_debug_enabled && !cpumask_empty(cpu_map))
		printk(KERN_INFO "span: %*pbl (max cpu_capacity = %lu)\n", cpumask_pr_args(cpu_map),
		       rd->max_cpu_capacity);
	sched_domains_build_cleanup(cpu_map);
	kfree(res.bottom);
	return 0;
}

cpumask_var_t *sched_domains_alloc(unsigned int count)
{
	auto *doms = (cpumask_var_t *)kzalloc(count * sizeof(cpumask_var_t), GFP_KERNEL);
	if (!doms)
		return nullptr;
	for (unsigned int i = 0; i < count; i++) {
		if (!zalloc_cpumask_var(&doms[i], GFP_KERNEL)) {
			sched_domains_free(doms, i);
			return nullptr;
		}
	}
	return doms;
}

void sched_domains_free(cpumask_var_t *doms, unsigned int count)
{
	for (unsigned int i = 0; i < count; i++)
		free_cpumask_var(doms[i]);
	kfree(doms);
}

int sched_domains_init(const struct cpumask *cpu_map)
{
	mutex_lock(&sched_domains_mutex);
	zalloc_cpumask_var(&fallback_doms, GFP_KERNEL);
	if (!cpu_isolated_map)
		zalloc_cpumask_var(&cpu_isolated_map, GFP_KERNEL);
	ndoms_cur = 1;
	doms_cur = sched_domains_alloc(1);
	if (!doms_cur)
		doms_cur = &fallback_doms;
	cpumask_andnot(doms_cur[0], cpu_map, cpu_isolated_map);
	int err = sched_domains_build(doms_cur[0], nullptr);
	mutex_unlock(&sched_domains_mutex);
	return err;
}

void sched_domains_repartition(int ndoms_new, cpumask_var_t *doms_new, struct sched_domain_attr *dattr_new)
{
	int i, j, n;

	mutex_lock(&sched_domains_mutex);
	if (!doms_new) {
		WARN_ON_ONCE(dattr_new);
		n = 0;
		doms_new = sched_domains_alloc(1);
		if (doms_new) {
			n = 1;
			cpumask_andnot(doms_new[0], cpu_active_mask, cpu_isolated_map);
		}
	} else {
		n = ndoms_new;
	}

	// Partitions that are not in the new list lose their domains.
	for (i = 0; i < ndoms_cur; i++) {
		for (j = 0; j < n; j++) {
			if (cpumask_equal(doms_cur[i], doms_new[j]) && dattrs_equal(dattr_cur, i, dattr_new, j))
				goto match1;
		}
		detach_destroy_domains(doms_cur[i]);
match1:;
	}

	n = ndoms_cur;
	if (!doms_new) {
		n = 0;
		doms_new = &fallback_doms;
		cpumask_andnot(doms_new[0], cpu_active_mask, cpu_isolated_map);
	}
	// New partitions are built.
	for (i = 0; i < ndoms_new; i++) {
		for (j = 0; j < n; j++) {
			if (cpumask_equal(doms_new[i], doms_cur[j]) && dattrs_equal(dattr_new, i, dattr_cur, j))
				goto match2;
		}
		sched_domains_build(doms_new[i], dattr_new ? dattr_new + i : nullptr);
match2:;
	}

	if (doms_cur != &fallback_doms)
		sched_domains_free(doms_cur, (unsigned int)ndoms_cur);
	kfree(dattr_cur);
	doms_cur = doms_new;
	dattr_cur = dattr_new;
	ndoms_cur = ndoms_new;
	mutex_unlock(&sched_domains_mutex);
}

int sched_nearest_cpu_of(int cpu, const struct cpumask *mask)
{
	int this_cpu = (int)smp_processor_id();

	// The CPU it ran on last is the most likely to have it in its cache.
	if (cpumask_test_cpu((unsigned int)cpu, mask))
		return cpu;
	if (!cpumask_test_cpu((unsigned int)this_cpu, mask))
		this_cpu = -1;

	rcu_read_lock();
	struct sched_domain *sd;
	for_each_domain(cpu, sd) {
		if (sd->flags & SD_AFFINE_WAKE) {
			if (this_cpu != -1 && cpumask_test_cpu((unsigned int)this_cpu, sched_domain_span(sd))) {
				rcu_read_unlock();
				return this_cpu;
			}
			unsigned int best = cpumask_next_and(-1, mask, sched_domain_span(sd));
			if (best < nr_cpu_ids) {
				rcu_read_unlock();
				return (int)best;
			}
		}
	}
	rcu_read_unlock();
	if (this_cpu != -1)
		return this_cpu;
	unsigned int any = cpumask_first(mask);
	return any < nr_cpu_ids ? (int)any : -1;
}

}
