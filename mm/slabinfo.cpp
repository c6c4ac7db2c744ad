// The /proc/slabinfo table: one line per root cache with its objects,
// slot size and slab geometry, its cgroup children's objects counted in.
// The sequential-file iterator walks the root caches under slab_mutex; the
// proc file itself ("slabinfo", mode 0400, writes refused with -EIO) is
// made with it once the proc file system exists.
#include <zorva/kernel.h>
#include <zorva/list.h>
#include <zorva/sprintf.h>
#include <zorva/seq_file.h>
#include "slab.h"

extern "C" {

const char slabinfo_header[] =
	"slabinfo - version: 2.1\n"
	"# name            <active_objs> <num_objs> <objsize> <objperslab> <pagesperslab>"
	" : tunables <limit> <batchcount> <sharedfactor>"
	" : slabdata <active_slabs> <num_slabs> <sharedavail>\n";

}

namespace {

struct slab_counts {
	unsigned long active_objs, num_objs, num_slabs;
};

void add_counts(struct kmem_cache *s, struct slab_counts *c)
{
	for (int node = 0; node < (int)nr_node_ids; node++) {
		struct kmem_cache_node *n = s->node_state[node];
		if (!n)
			continue;
		unsigned long objs = (unsigned long)atomic_long_read(&n->total_objects);
		c->num_slabs += (unsigned long)atomic_long_read(&n->slab_count);
		c->num_objs += objs;
		c->active_objs += objs - slub_count_partial_free(n);
	}
}

void *slabinfo_start(struct seq_file *, long long *pos)
{
	mutex_lock(&slab_mutex);
	long long n = *pos;
	struct list_head *p;
	list_for_each(p, &slab_root_list)
		if (!n--)
			return p;
	return nullptr;
}

void *slabinfo_next(struct seq_file *, void *v, long long *pos)
{
	++*pos;
	struct list_head *next = ((struct list_head *)v)->next;
	return next == &slab_root_list ? nullptr : next;
}

void slabinfo_stop(struct seq_file *, void *) { mutex_unlock(&slab_mutex); }

int slabinfo_show(struct seq_file *m, void *v)
{
	auto *link = (struct list_head *)v;
	if (link == slab_root_list.next)
		seq_puts(m, slabinfo_header);
	struct kmem_cache *s = container_of(link, struct kmem_cache, memcg_params.root_link);
	char line[160];
	slabinfo_line(s, line, sizeof(line));
	seq_puts(m, line);
	return 0;
}

} // namespace

extern "C" {

const struct seq_operations slabinfo_op = {slabinfo_start, slabinfo_stop, slabinfo_next, slabinfo_show};

int slabinfo_line(struct kmem_cache *s, char *buf, size_t size)
{
	struct slab_counts c = {0, 0, 0};
	add_counts(s, &c);
	struct kmem_cache *child;
	list_for_each_entry(child, &s->memcg_params.child_list, memcg_params.child_link)
		add_counts(child, &c);
	return scnprintf(buf, size,
	                 "%-17s %6lu %6lu %6u %4u %4d : tunables %4u %4u %4u : slabdata %6lu %6lu %6lu\n",
	                 s->name, c.active_objs, c.num_objs, (unsigned int)s->size,
	                 slab_layout_objects(s->layout), 1 << slab_layout_order(s->layout), 0u, 0u, 0u,
	                 c.num_slabs, c.num_slabs, 0UL);
}

}
