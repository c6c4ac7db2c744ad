// CPU reverse maps: for each CPU, which of a set of objects (typically a
// device's interrupt queues) is nearest to it, by distance 0 (the CPU is in
// the object's affinity), 1 (a thread sibling of such a CPU), 2 (a core
// sibling), 3 (the same NUMA node) or unknown.
#pragma once
#include <zorva/refcount.h>

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/gfp.h>

struct cpumask;

#define CPU_RMAP_DIST_INF 0xffff

struct cpu_rmap {
	refcount_t refcount;
	u16 size, used;    // object slots and slots filled
	void **obj;        // the objects, allocated right after `near`
	struct {
		u16 index; // nearest object
		u16 dist;  // its distance
	} near[];          // one entry per possible CPU number
};

__BEGIN_C
struct cpu_rmap *alloc_cpu_rmap(unsigned int size, gfp_t flags);
// Drops a reference; 1 when that freed the map.
int cpu_rmap_put(struct cpu_rmap *rmap);
// The object's index; a full map is a BUG.
int cpu_rmap_add(struct cpu_rmap *rmap, void *obj);
int cpu_rmap_update(struct cpu_rmap *rmap, u16 index, const struct cpumask *affinity);

// Maps of interrupts: each added interrupt follows its affinity changes.
int irq_cpu_rmap_add(struct cpu_rmap *rmap, int irq);
void free_irq_cpu_rmap(struct cpu_rmap *rmap);
__END_C

static inline u16 cpu_rmap_lookup_index(struct cpu_rmap *rmap, unsigned int cpu)
{
	return rmap->near[cpu].index;
}

static inline void *cpu_rmap_lookup_obj(struct cpu_rmap *rmap, unsigned int cpu)
{
	return rmap->obj[rmap->near[cpu].index];
}

// A map whose objects are interrupts.
static inline struct cpu_rmap *alloc_irq_cpu_rmap(unsigned int size)
{
	return alloc_cpu_rmap(size, GFP_KERNEL);
}
