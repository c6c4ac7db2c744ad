// Building scheduling domains from the topology table: the records are
// preallocated for every CPU at every level, each CPU's chain is built from
// the bottom row up (stopping once a level spans the whole partition), each
// domain is divided into groups (one per child domain, shared between the
// CPUs that reach it; overlapping NUMA domains get groups of their own), and
// the records a domain took are claimed so the clean-up frees only the rest.
// Also the pruning of levels that add nothing, and freeing domains. Runs
// under sched_domains_mutex; nothing here is visible to readers until the
// chains are attached (topology.cpp).
#include "sched.h"
#include "sched_topology.h"
#include <zorva/slab.h>
#include <zorva/printk.h>
#include <zorva/topology.h>
#include <zorva/jiffies.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/mmzone.h>

extern "C" {
// The deepest domain level built so far, and the default relax level
// ("relax_domain_level=").
int sched_domain_level_max;
int default_relax_domain_level = -1;
// Domain debugging ("sched_debug"): checks and the tree printed at attach.
bool sched_debug_enabled;
}

namespace {

// Scratch mask of the group builders (under sched_domains_mutex).
struct cpumask build_covered;
struct cpumask build_balance;

size_t domain_size() { return sizeof(struct sched_domain) + cpumask_size(); }
size_t group_size() { return sizeof(struct sched_group) + cpumask_size(); }
size_t capacity_size() { return sizeof(struct sched_group_capacity) + cpumask_size(); }

#define for_each_topology_level(tl) for (struct sched_topology_level *tl = sched_topology_table; tl->mask; tl++)

void free_level_arrays(struct sd_build_data *sdd)
{
	kfree(sdd->sd);
	kfree(sdd->sds);
	kfree(sdd->sg);
	kfree(sdd->sgc);
	sdd->sd = nullptr;
	sdd->sds = nullptr;
	sdd->sg = nullptr;
	sdd->sgc = nullptr;
}

// Drops a group list: the capacity record's reference and the group's own,
// each freed at zero.
void free_groups(struct sched_group *sg, bool free_capacity)
{
	if (!sg)
		return;
	struct sched_group *first = sg;
	do {
		struct sched_group *next = sg->next;
		if (free_capacity && sg->capacity_record && atomic_dec_and_test(&sg->capacity_record->refs))
			kfree(sg->capacity_record);
		if (atomic_dec_and_test(&sg->refs))
			kfree(sg);
		sg = next;
	} while (sg != first);
}

int alloc_records(const struct cpumask *cpu_map)
{
	for_each_topology_level(tl) {
		struct sd_build_data *sdd = &tl->data;
		sdd->sd = (struct sched_domain **)kzalloc(nr_cpu_ids * sizeof(void *), GFP_KERNEL);
		sdd->sds = (struct sd_shared **)kzalloc(nr_cpu_ids * sizeof(void *), GFP_KERNEL);
		sdd->sg = (struct sched_group **)kzalloc(nr_cpu_ids * sizeof(void *), GFP_KERNEL);
		sdd->sgc = (struct sched_group_capacity **)kzalloc(nr_cpu_ids * sizeof(void *), GFP_KERNEL);
		if (!sdd->sd || !sdd->sds || !sdd->sg || !sdd->sgc)
			return -ENOMEM;
		unsigned int j;
		for_each_cpu(j, cpu_map) {
			int node = cpu_to_node((int)j);
			auto *sd = (struct sched_domain *)kzalloc_node(domain_size(), GFP_KERNEL, node);
			if (!sd)
				return -ENOMEM;
			sdd->sd[j] = sd;
			auto *sds = (struct sd_shared *)kzalloc_node(sizeof(struct sd_shared), GFP_KERNEL, node);
			if (!sds)
				return -ENOMEM;
			sdd->sds[j] = sds;
			auto *sg = (struct sched_group *)kzalloc_node(group_size(), GFP_KERNEL, node);
			if (!sg)
				return -ENOMEM;
			sg->next = sg;
			sdd->sg[j] = sg;
			auto *sgc = (struct sched_group_capacity *)kzalloc_node(capacity_size(), GFP_KERNEL, node);
			if (!sgc)
				return -ENOMEM;
			sgc->id = (int)j;
			sdd->sgc[j] = sgc;
		}
	}
	return 0;
}

void set_domain_attribute(struct sched_domain *sd, struct sched_domain_attr *attr)
{
	int request;

	if (attr && attr->relax_domain_level >= 0)
		request = attr->relax_domain_level;
	else
		request = default_relax_domain_level;
	if (request < 0)
		return;
	if (sd->depth > request)
		sd->flags &= ~(SD_WAKE_BALANCE | SD_NEWIDLE_BALANCE);
	else
		sd->flags |= SD_WAKE_BALANCE | SD_NEWIDLE_BALANCE;
}

// One domain of `cpu` at row tl (see the header's description of levels).
struct sched_domain *init_domain(struct sched_topology_level *tl, const struct cpumask *cpu_map,
                                 struct sched_domain *child, int cpu)
{
	struct sd_build_data *sdd = &tl->data;
	struct sched_domain *sd = sdd->sd[cpu];

	numa_current_level = tl->numa_level;
	unsigned int weight = cpumask_weight(tl->mask(cpu));
	int sd_flags = tl->sd_flags ? tl->sd_flags() : 0;
	if (WARN_ONCE(sd_flags & ~SD_TOPOLOGY_FLAGS, "wrong sd_flags in topology description\n"))
		sd_flags &= SD_TOPOLOGY_FLAGS;

	memset(sd, 0, sizeof(*sd));
	sd->min_interval = weight;
	sd->max_interval = 2 * weight;
	sd->busy_factor = 32;
	sd->imbalance_pct = 125;
	sd->flags = SD_LOAD_BALANCE | SD_NEWIDLE_BALANCE | SD_EXEC_BALANCE | SD_FORK_BALANCE | SD_AFFINE_WAKE |
	            sd_flags;
	sd->balanced_at = jiffies;
	sd->newidle_cost_decay_at = jiffies;
	sd->balance_period = weight;
	sd->child = child;
	sd->name = tl->name;
	cpumask_and(sched_domain_span(sd), cpu_map, tl->mask(cpu));

	if (sd->flags & SD_ASYM_CAPACITY) {
		for (struct sched_domain *t = sd; t; t = t->child)
			t->flags |= SD_WAKE_BALANCE;
	}

	if (sd->flags & SD_SHARED_CAPACITY) {
		sd->flags |= SD_SIBLING_FIRST;
		sd->imbalance_pct = 110;
		sd->smt_bonus = 1178;
	} else if (sd->flags & SD_SHARED_PACKAGE) {
		sd->imbalance_pct = 117;
		sd->cache_nice_tries = 1;
		sd->busy_idx = 2;
	} else if (sd->flags & SD_NUMA_LEVEL) {
		sd->cache_nice_tries = 2;
		sd->busy_idx = 3;
		sd->idle_idx = 2;
		sd->flags |= SD_SERIAL;
		if (numa_level_distance && numa_level_distance[tl->numa_level] > 30)
			sd->flags &= ~(SD_EXEC_BALANCE | SD_FORK_BALANCE | SD_AFFINE_WAKE);
	} else {
		sd->flags |= SD_SIBLING_FIRST;
		sd->cache_nice_tries = 1;
		sd->busy_idx = 2;
		sd->idle_idx = 1;
	}

	if (sd->flags & SD_SHARED_PACKAGE) {
		sd->shared = sdd->sds[cpumask_first(sched_domain_span(sd))];
		atomic_inc(&sd->shared->refs);
		atomic_set(&sd->shared->busy_cpus, (int)weight);
	}
	sd->build_data = sdd;
	return sd;
}

struct sched_domain *build_domain(struct sched_topology_level *tl, const struct cpumask *cpu_map,
                                  struct sched_domain_attr *attr, struct sched_domain *child, int cpu)
{
	struct sched_domain *sd = init_domain(tl, cpu_map, child, cpu);

	if (child) {
		sd->depth = child->depth + 1;
		if (sd->depth > sched_domain_level_max)
			sched_domain_level_max = sd->depth;
		child->parent = sd;
		if (!cpumask_subset(sched_domain_span(child), sched_domain_span(sd))) {
			printk(KERN_ERR "BUG: arch topology borken\n");
			printk(KERN_ERR "     the %s domain not a subset of the %s domain\n", child->name, sd->name);
			cpumask_or(sched_domain_span(sd), sched_domain_span(sd), sched_domain_span(child));
		}
	}
	set_domain_attribute(sd, attr);
	return sd;
}

// The group of the non-overlapping domain sd that starts at CPU i: the
// records preallocated for the first CPU of i's child domain, shared by
// every CPU whose domain reaches it.
struct sched_group *get_group(int i, struct sd_build_data *sdd)
{
	struct sched_domain *sd = sdd->sd[i];
	struct sched_domain *child = sd->child;

	if (child)
		i = (int)cpumask_first(sched_domain_span(child));
	struct sched_group *sg = sdd->sg[i];
	sg->capacity_record = sdd->sgc[i];
	atomic_inc(&sg->refs);
	atomic_inc(&sg->capacity_record->refs);
	if (child) {
		cpumask_copy(sched_group_span(sg), sched_domain_span(child));
		cpumask_copy(group_balance_mask(sg), sched_group_span(sg));
	} else {
		cpumask_set_cpu((unsigned int)i, sched_group_span(sg));
		cpumask_set_cpu((unsigned int)i, group_balance_mask(sg));
	}
	sg->capacity_record->capacity = SCHED_CAPACITY_SCALE * cpumask_weight(sched_group_span(sg));
	sg->capacity_record->min_capacity = SCHED_CAPACITY_SCALE;
	return sg;
}

void build_groups(struct sched_domain *sd, int cpu)
{
	struct sd_build_data *sdd = sd->build_data;
	const struct cpumask *span = sched_domain_span(sd);
	struct sched_group *first = nullptr, *last = nullptr;
	int i;

	cpumask_clear(&build_covered);
	for_each_cpu_wrap(i, span, cpu) {
		if (cpumask_test_cpu((unsigned int)i, &build_covered))
			continue;
		struct sched_group *sg = get_group(i, sdd);
		cpumask_or(&build_covered, &build_covered, sched_group_span(sg));
		if (!first)
			first = sg;
		if (last)
			last->next = sg;
		last = sg;
	}
	last->next = first;
	sd->groups = first;
}

// The CPUs of group sg whose own domain's child spans exactly the group.
void overlap_balance_mask(struct sched_domain *sd, struct sched_group *sg, struct cpumask *mask)
{
	struct sd_build_data *sdd = sd->build_data;
	const struct cpumask *sg_span = sched_group_span(sg);
	unsigned int i;

	cpumask_clear(mask);
	for_each_cpu(i, sg_span) {
		struct sched_domain *sibling = sdd->sd[i];
		if (!sibling->child)
			continue;
		if (!cpumask_equal(sg_span, sched_domain_span(sibling->child)))
			continue;
		cpumask_set_cpu(i, mask);
	}
	WARN_ONCE(cpumask_empty(mask), "kernel/sched/topology.cpp:643 empty balance mask\n");
}

void init_overlap_group(struct sched_domain *sd, struct sched_group *sg)
{
	struct sd_build_data *sdd = sd->build_data;

	overlap_balance_mask(sd, sg, &build_balance);
	unsigned int cpu = cpumask_next_and(-1, sched_group_span(sg), &build_balance);
	// Without a balancing CPU the group's first CPU stands in, rather than
	// indexing past the records.
	if (cpu >= nr_cpu_ids)
		cpu = cpumask_first(sched_group_span(sg));
	sg->capacity_record = sdd->sgc[cpu];
	if (atomic_add_return(1, &sg->capacity_record->refs) == 1)
		cpumask_copy(group_balance_mask(sg), &build_balance);
	else
		WARN_ONCE(!cpumask_equal(group_balance_mask(sg), &build_balance),
		          "kernel/sched/topology.cpp:688 balance mask differs\n");
	sg->capacity_record->capacity = SCHED_CAPACITY_SCALE * cpumask_weight(sched_group_span(sg));
	sg->capacity_record->min_capacity = SCHED_CAPACITY_SCALE;
}

int build_overlap_groups(struct sched_domain *sd, int cpu)
{
	struct sd_build_data *sdd = sd->build_data;
	const struct cpumask *span = sched_domain_span(sd);
	struct sched_group *first = nullptr, *last = nullptr;
	int i;

	cpumask_clear(&build_covered);
	for_each_cpu_wrap(i, span, cpu) {
		if (cpumask_test_cpu((unsigned int)i, &build_covered))
			continue;
		struct sched_domain *sibling = sdd->sd[i];
		if (!cpumask_test_cpu((unsigned int)i, sched_domain_span(sibling)))
			continue;
		auto *sg = (struct sched_group *)kzalloc_node(group_size(), GFP_KERNEL, cpu_to_node(cpu));
		if (!sg) {
			if (first) {
				last->next = first;
				free_groups(first, false);
			}
			return -ENOMEM;
		}
		const struct cpumask *from = sibling->child ? sched_domain_span(sibling->child) : sched_domain_span(sibling);
		cpumask_copy(sched_group_span(sg), from);
		atomic_inc(&sg->refs);
		cpumask_or(&build_covered, &build_covered, sched_group_span(sg));
		init_overlap_group(sd, sg);
		if (!first)
			first = sg;
		if (last)
			last->next = sg;
		last = sg;
	}
	last->next = first;
	sd->groups = first;
	return 0;
}

// The build data of this domain's records that a domain took are emptied,
// so that the clean-up frees only what nobody uses.
void claim_records(int cpu, struct sched_domain *sd)
{
	struct sd_build_data *sdd = sd->build_data;

	WARN_ON_ONCE(sdd->sd[cpu] != sd);
	sdd->sd[cpu] = nullptr;
	if (sdd->sds[cpu] && atomic_read(&sdd->sds[cpu]->refs))
		sdd->sds[cpu] = nullptr;
	if (sdd->sg[cpu] && atomic_read(&sdd->sg[cpu]->refs))
		sdd->sg[cpu] = nullptr;
	if (sdd->sgc[cpu] && atomic_read(&sdd->sgc[cpu]->refs))
		sdd->sgc[cpu] = nullptr;
}

void group_weights(struct sched_domain *sd)
{
	struct sched_group *sg = sd->groups;

	do {
		sg->weight = cpumask_weight(sched_group_span(sg));
		if (sd->flags & SD_ASYM_PACK) {
			int max_cpu = -1;
			unsigned int c;
			for_each_cpu(c, sched_group_span(sg)) {
				if (max_cpu < 0 || cfs_asym_priority((int)c) > cfs_asym_priority(max_cpu))
					max_cpu = (int)c;
			}
			sg->preferred_cpu = max_cpu;
		}
		sg = sg->next;
	} while (sg != sd->groups);
}

} // namespace

extern "C" {

int sched_group_balance_cpu(struct sched_group *sg) { return (int)cpumask_first(group_balance_mask(sg)); }

void sched_domains_build_cleanup(const struct cpumask *cpu_map)
{
	for_each_topology_level(tl) {
		struct sd_build_data *sdd = &tl->data;
		unsigned int j;
		for_each_cpu(j, cpu_map) {
			if (sdd->sd) {
				struct sched_domain *sd = sdd->sd[j];
				if (sd && (sd->flags & SD_OVERLAPPING))
					free_groups(sd->groups, false);
				kfree(sd);
			}
			if (sdd->sds)
				kfree(sdd->sds[j]);
			if (sdd->sg)
				kfree(sdd->sg[j]);
			if (sdd->sgc)
				kfree(sdd->sgc[j]);
		}
		free_level_arrays(sdd);
	}
}

int sched_domains_build_chains(const struct cpumask *cpu_map, struct sched_domain_attr *attr,
                               struct sd_build_result *out)
{
	out->bottom = (struct sched_domain **)kzalloc(nr_cpu_ids * sizeof(void *), GFP_KERNEL);
	if (!out->bottom || alloc_records(cpu_map)) {
		sched_domains_build_cleanup(cpu_map);
		kfree(out->bottom);
		out->bottom = nullptr;
		return -ENOMEM;
	}

	unsigned int i;
	for_each_cpu(i, cpu_map) {
		struct sched_domain *sd = nullptr;
		for_each_topology_level(tl) {
			sd = build_domain(tl, cpu_map, attr, sd, (int)i);
			if (tl == sched_topology_table)
				out->bottom[i] = sd;
			if (tl->flags & SDTL_OVERLAP)
				sd->flags |= SD_OVERLAPPING;
			if (cpumask_equal(cpu_map, sched_domain_span(sd)))
				break;
		}
	}

	for_each_cpu(i, cpu_map) {
		for (struct sched_domain *sd = out->bottom[i]; sd; sd = sd->parent) {
			sd->span_size = cpumask_weight(sched_domain_span(sd));
			if (sd->flags & SD_OVERLAPPING) {
				if (build_overlap_groups(sd, (int)i))
					goto fail;
			} else {
				build_groups(sd, (int)i);
			}
		}
	}

	// From the highest CPU down, as the capacity updates that follow
	// expect their children done.
	for (int c = (int)nr_cpu_ids - 1; c >= 0; c--) {
		if (!cpumask_test_cpu((unsigned int)c, cpu_map))
			continue;
		for (struct sched_domain *sd = out->bottom[c]; sd; sd = sd->parent) {
			claim_records(c, sd);
			group_weights(sd);
		}
	}
	return 0;

fail:
	// The chains' records are still held by the build data (nothing was
	// claimed): the clean-up frees them with the overlapping groups.
	sched_domains_build_cleanup(cpu_map);
	kfree(out->bottom);
	out->bottom = nullptr;
	return -ENOMEM;
}

bool sched_domain_is_degenerate(struct sched_domain *sd)
{
	if (cpumask_weight(sched_domain_span(sd)) == 1)
		return true;
	if (sd->flags & SD_GROUP_NEEDING_FLAGS) {
		if (sd->groups != sd->groups->next)
			return false;
	}
	if (sd->flags & SD_AFFINE_WAKE)
		return false;
	return true;
}

bool sched_domain_parent_redundant(struct sched_domain *sd, struct sched_domain *parent)
{
	if (sched_domain_is_degenerate(parent))
		return true;
	if (!cpumask_equal(sched_domain_span(sd), sched_domain_span(parent)))
		return false;
	unsigned long cflags = (unsigned long)sd->flags, pflags = (unsigned long)parent->flags;
	if (parent->groups == parent->groups->next)
		pflags &= nr_node_ids > 1 ? ~0x13CFUL : ~0x17CFUL;
	return !(~cflags & pflags);
}

struct sched_domain *sched_domain_chain_prune(struct sched_domain *sd)
{
	for (struct sched_domain *tmp = sd; tmp;) {
		struct sched_domain *parent = tmp->parent;
		if (!parent)
			break;
		if (sched_domain_parent_redundant(tmp, parent)) {
			tmp->parent = parent->parent;
			if (parent->parent)
				parent->parent->child = tmp;
			if (parent->flags & SD_SIBLING_FIRST)
				tmp->flags |= SD_SIBLING_FIRST;
			sched_domain_free(parent);
		} else {
			tmp = tmp->parent;
		}
	}
	if (sd && sched_domain_is_degenerate(sd)) {
		struct sched_domain *tmp = sd;
		sd = sd->parent;
		sched_domain_free(tmp);
		if (sd)
			sd->child = nullptr;
	}
	return sd;
}

void sched_domain_free(struct sched_domain *sd)
{
	free_groups(sd->groups, true);
	if (sd->shared && atomic_dec_and_test(&sd->shared->refs))
		kfree(sd->shared);
	kfree(sd);
}

void sched_domain_chain_free(struct sched_domain *sd)
{
	while (sd) {
		struct sched_domain *parent = sd->parent;
		sched_domain_free(sd);
		sd = parent;
	}
}

}
