// CPU reverse maps. An update gives the CPUs of the object's new affinity
// distance 0; every CPU whose nearest object was this one, and every CPU of
// the nodes of the new affinity, then looks for a nearer object among its
// thread siblings, its core siblings and its node, in that order, adopting
// the first neighbour that is at most as far as that level.
#include <zorva/cpu_rmap.h>
#include <zorva/interrupt.h>
#include <zorva/topology.h>
#include <zorva/slab.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/errno.h>
#include <zorva/bug.h>
#include <asm/topology.h>
#include <zorva/cpumask.h>
#include <zorva/refcount.h>

namespace {

void cpu_rmap_get(struct cpu_rmap *rmap)
{
	refcount_inc(&rmap->refcount);
}

// Copies the nearest object of the first neighbour at most `dist` away, when
// the CPU is further than `dist` itself.
bool cpu_rmap_copy_neigh(struct cpu_rmap *rmap, unsigned int cpu, const struct cpumask *mask,
                         u16 dist)
{
	unsigned int neigh;

	for_each_cpu(neigh, mask) {
		if (rmap->near[cpu].dist > dist && rmap->near[neigh].dist <= dist) {
			rmap->near[cpu].index = rmap->near[neigh].index;
			rmap->near[cpu].dist = dist;
			return true;
		}
	}
	return false;
}

} // namespace

extern "C" {

struct cpu_rmap *alloc_cpu_rmap(unsigned int size, gfp_t flags)
{
	unsigned int cpu;

	// Slot numbers are 16 bits; and a map without slots would leave the
	// CPUs nothing to point at (CPU number mod 0).
	if (size == 0 || size > 0xffff)
		return nullptr;

	size_t obj_offset = ALIGN(sizeof(struct cpu_rmap) + nr_cpu_ids * sizeof(((struct cpu_rmap *)0)->near[0]),
	                          sizeof(void *));
	struct cpu_rmap *rmap =
		(struct cpu_rmap *)kzalloc(obj_offset + size * sizeof(void *), flags);
	if (!rmap)
		return nullptr;

	refcount_set(&rmap->refcount, 1);
	rmap->obj = (void **)((char *)rmap + obj_offset);

	// Until updates say otherwise, spread the CPUs over the objects.
	for_each_possible_cpu(cpu) {
		rmap->near[cpu].index = cpu % size;
		rmap->near[cpu].dist = CPU_RMAP_DIST_INF;
	}
	rmap->size = (u16)size;
	return rmap;
}

int cpu_rmap_put(struct cpu_rmap *rmap)
{
	if (refcount_dec_and_test(&rmap->refcount)) {
		kfree(rmap);
		return 1;
	}
	return 0;
}

int cpu_rmap_add(struct cpu_rmap *rmap, void *obj)
{
	BUG_ON(rmap->used >= rmap->size);
	rmap->obj[rmap->used] = obj;
	return rmap->used++;
}

int cpu_rmap_update(struct cpu_rmap *rmap, u16 index, const struct cpumask *affinity)
{
	cpumask_var_t update_mask;
	unsigned int cpu;

	if (unlikely(!zalloc_cpumask_var(&update_mask, GFP_KERNEL)))
		return -ENOMEM;

	// The CPUs that had this object as nearest lose it and are redone.
	for_each_online_cpu(cpu) {
		if (rmap->near[cpu].index == index) {
			rmap->near[cpu].dist = CPU_RMAP_DIST_INF;
			cpumask_set_cpu(cpu, update_mask);
		}
	}

	// The new affinity is at distance 0; the rest of its nodes is redone.
	for_each_cpu(cpu, affinity) {
		rmap->near[cpu].index = index;
		rmap->near[cpu].dist = 0;
		cpumask_or(update_mask, update_mask, cpumask_of_node(cpu_to_node((int)cpu)));
	}

	for_each_cpu(cpu, update_mask) {
		if (cpu_rmap_copy_neigh(rmap, cpu, topology_sibling_cpumask(cpu), 1))
			continue;
		if (cpu_rmap_copy_neigh(rmap, cpu, topology_core_cpumask(cpu), 2))
			continue;
		cpu_rmap_copy_neigh(rmap, cpu, cpumask_of_node(cpu_to_node((int)cpu)), 3);
		// Further NUMA distances are not considered: the CPU keeps what it had.
	}

	free_cpumask_var(update_mask);
	return 0;
}

}

// Interrupt glue: an affinity notifier that updates the map.

namespace {

struct irq_glue {
	struct irq_affinity_notifier_record notify;
	struct cpu_rmap *rmap;
	u16 index;
};

void irq_cpu_rmap_notify(struct irq_affinity_notifier_record *notify, const struct cpumask *mask)
{
	struct irq_glue *glue = container_of(notify, struct irq_glue, notify);
	int rc = cpu_rmap_update(glue->rmap, glue->index, mask);

	if (rc)
		printk(KERN_WARNING "irq_cpu_rmap_notify: update failed: %d\n", rc);
}

void irq_cpu_rmap_release(struct kref *ref)
{
	struct irq_glue *glue = container_of(ref, struct irq_glue, notify.ref);

	cpu_rmap_put(glue->rmap);
	kfree(glue);
}

} // namespace

extern "C" {

int irq_cpu_rmap_add(struct cpu_rmap *rmap, int irq)
{
	struct irq_glue *glue = (struct irq_glue *)kzalloc(sizeof(*glue), GFP_KERNEL);

	if (!glue)
		return -ENOMEM;
	glue->notify.notify = irq_cpu_rmap_notify;
	glue->notify.release = irq_cpu_rmap_release;
	glue->rmap = rmap;
	cpu_rmap_get(rmap);
	glue->index = (u16)cpu_rmap_add(rmap, glue);

	int rc = irq_set_affinity_notifier((unsigned int)irq, &glue->notify);
	if (rc) {
		// The slot goes back too: it was the last one added, and
		// free_irq_cpu_rmap must not find the freed glue in it.
		rmap->obj[glue->index] = nullptr;
		rmap->used--;
		cpu_rmap_put(glue->rmap);
		kfree(glue);
	}
	return rc;
}

void free_irq_cpu_rmap(struct cpu_rmap *rmap)
{
	if (!rmap)
		return;

	for (u16 index = 0; index < rmap->used; index++) {
		struct irq_glue *glue = (struct irq_glue *)rmap->obj[index];
		irq_set_affinity_notifier(glue->notify.irq, nullptr);
	}
	cpu_rmap_put(rmap);
}

}
