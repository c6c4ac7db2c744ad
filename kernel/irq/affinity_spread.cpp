// Spreading a multi-vector device's vectors over the machine: each vector
// gets a mask of CPUs, node by node and hardware-thread siblings together,
// first over the present CPUs and then over the possible ones that may
// still come; the vectors reserved at the start and end keep the default
// affinity. The masks are "managed": fixed by the kernel.
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/cpumask.h>
#include <zorva/topology.h>
#include <zorva/nodemask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/slab.h>
#include <zorva/kernel.h>
#include <asm/topology.h>
#include "internals.h"

namespace {

struct spread_state {
	int firstvec;                  // pre_vectors
	int numvecs;                   // affvecs
	struct cpumask *masks;         // the result, nvecs masks
	struct cpumask **node_masks;   // every possible CPU of each node
	int nr_nodes;
	struct cpumask *scratch;
};

// Moves up to `count` CPUs from `from` into `to`, each with its siblings.
void spread_one(struct cpumask *to, struct cpumask *from, int count)
{
	while (count > 0) {
		unsigned int cpu = cpumask_first(from);
		if (cpu >= nr_cpu_ids)
			return;
		cpumask_clear_cpu(cpu, from);
		cpumask_set_cpu(cpu, to);
		count--;

		const struct cpumask *siblings = topology_sibling_cpumask(cpu);
		for (int sibling = -1; count > 0;) {
			sibling = (int)cpumask_next(sibling, siblings);
			if ((unsigned int)sibling >= nr_cpu_ids)
				break;
			if (!cpumask_test_and_clear_cpu((unsigned int)sibling, from))
				continue;
			cpumask_set_cpu((unsigned int)sibling, to);
			count--;
		}
	}
}

// One pass from vector `start` over the CPU set `cpus`; the vectors filled.
int spread_pass(struct spread_state *st, int start, const struct cpumask *cpus)
{
	const int last = st->firstvec + st->numvecs;
	int curvec = start, done = 0, nodes = 0;
	nodemask_t nodemsk = {};

	if (cpumask_empty(cpus))
		return 0;
	for (int n = 0; n < st->nr_nodes && n < MAX_NUMNODES; n++) {
		if (st->node_masks[n] && cpumask_intersects(cpus, st->node_masks[n])) {
			node_set(n, &nodemsk);
			nodes++;
		}
	}

	// Fewer vectors than nodes: each vector serves whole nodes.
	if (st->numvecs <= nodes) {
		for (int n = 0; n < st->nr_nodes; n++) {
			if (!node_isset(n, &nodemsk))
				continue;
			cpumask_copy(&st->masks[curvec], st->node_masks[n]);
			if (++done == st->numvecs)
				break;
			if (++curvec == last)
				curvec = st->firstvec;
		}
		return done;
	}

	for (int n = 0; n < st->nr_nodes; n++) {
		if (!node_isset(n, &nodemsk))
			continue;
		int per_node = (st->numvecs - (curvec - st->firstvec)) / nodes;
		cpumask_and(st->scratch, cpus, st->node_masks[n]);
		int ncpus = (int)cpumask_weight(st->scratch);
		// A pass that starts late may have fewer vectors left than nodes;
		// every node still gets one.
		int to_assign = max(1, min(per_node, ncpus));
		int extra = ncpus - to_assign * (ncpus / to_assign);
		int v;

		for (v = 0; curvec < last && v < to_assign; curvec++, v++) {
			int per_vec = ncpus / to_assign;
			if (extra) {
				per_vec++;
				extra--;
			}
			spread_one(&st->masks[curvec], st->scratch, per_vec);
		}
		done += v;
		if (done >= st->numvecs)
			break;
		if (curvec >= last)
			curvec = st->firstvec;
		nodes--;
	}
	return done;
}

} // namespace

extern "C" {

struct cpumask *irq_affinity_masks_create(int nvecs, const struct irq_affinity_spec *spec)
{
	const int pre = spec->pre_vectors, post = spec->post_vectors;
	const int affvecs = nvecs - pre - post;
	struct spread_state st = {};
	struct cpumask *present_scratch = nullptr;
	int nr_nodes = 1, used, curvec;
	unsigned int cpu;

	if (affvecs <= 0)
		return nullptr;

	for_each_possible_cpu(cpu)
		nr_nodes = max(nr_nodes, cpu_to_node((int)cpu) + 1);
	nr_nodes = min(nr_nodes, MAX_NUMNODES);

	st.firstvec = pre;
	st.numvecs = affvecs;
	st.nr_nodes = nr_nodes;
	st.scratch = (struct cpumask *)kzalloc(sizeof(struct cpumask), GFP_KERNEL);
	present_scratch = (struct cpumask *)kzalloc(sizeof(struct cpumask), GFP_KERNEL);
	st.node_masks = (struct cpumask **)kzalloc(nr_nodes * sizeof(*st.node_masks), GFP_KERNEL);
	st.masks = (struct cpumask *)kzalloc((size_t)nvecs * sizeof(struct cpumask), GFP_KERNEL);
	if (!st.scratch || !present_scratch || !st.node_masks || !st.masks)
		goto fail;
	for (int n = 0; n < nr_nodes; n++) {
		st.node_masks[n] = (struct cpumask *)kzalloc(sizeof(struct cpumask), GFP_KERNEL);
		if (!st.node_masks[n])
			goto fail;
	}

	for (curvec = 0; curvec < pre; curvec++)
		cpumask_copy(&st.masks[curvec], default_irq_affinity);

	cpus_read_lock();
	for_each_possible_cpu(cpu) {
		int node = cpu_to_node((int)cpu);
		if (node >= 0 && node < nr_nodes)
			cpumask_set_cpu(cpu, st.node_masks[node]);
	}
	used = spread_pass(&st, pre, cpu_present_mask);
	cpumask_andnot(present_scratch, cpu_possible_mask, cpu_present_mask);
	used += spread_pass(&st, used >= affvecs ? pre : pre + used, present_scratch);
	cpus_read_unlock();

	for (curvec = pre + min(used, affvecs); curvec < nvecs; curvec++)
		cpumask_copy(&st.masks[curvec], default_irq_affinity);

	for (int n = 0; n < nr_nodes; n++)
		kfree(st.node_masks[n]);
	kfree(st.node_masks);
	kfree(present_scratch);
	kfree(st.scratch);
	return st.masks;

fail:
	if (st.node_masks)
		for (int n = 0; n < nr_nodes; n++)
			kfree(st.node_masks[n]);
	kfree(st.node_masks);
	kfree(st.masks);
	kfree(present_scratch);
	kfree(st.scratch);
	return nullptr;
}

int irq_affinity_vectors_count(int minvec, int maxvec, const struct irq_affinity_spec *spec)
{
	int resv = spec->pre_vectors + spec->post_vectors;

	if (resv > minvec)
		return 0;
	cpus_read_lock();
	int vecs = min((int)num_possible_cpus(), maxvec - resv) + resv;
	cpus_read_unlock();
	return vecs;
}

}
