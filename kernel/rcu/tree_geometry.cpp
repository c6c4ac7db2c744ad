// The shape of RCU's combining tree: how many levels and nodes a machine
// with nr_cpu_ids CPUs needs, how many children each node of a level takes
// in, and which CPUs each node covers. The tree flavours and every SRCU
// domain build the same shape.
#include "rcu.h"

namespace {

constexpr int kBuildTimeNodes[RCU_MAX_LEVELS] = {1, 4, 256};
constexpr unsigned int kMaxCpus = 4096;

void set_build_time_shape(struct rcu_geometry *g)
{
	g->levels = RCU_MAX_LEVELS;
	g->nodes = 0;
	for (int i = 0; i < RCU_MAX_LEVELS; i++) {
		g->nodes_per_level[i] = kBuildTimeNodes[i];
		g->nodes += kBuildTimeNodes[i];
	}
}

void set_spread(struct rcu_geometry *g, unsigned int nr_cpu_ids, int fanout_leaf, bool fanout_exact)
{
	if (fanout_exact) {
		g->spread[g->levels - 1] = fanout_leaf;
		for (int i = g->levels - 2; i >= 0; i--)
			g->spread[i] = RCU_FANOUT;
		return;
	}
	int below = (int)nr_cpu_ids;
	for (int i = g->levels - 1; i >= 0; i--) {
		int count = g->nodes_per_level[i];
		g->spread[i] = (below + count - 1) / count;
		below = count;
	}
}

} // namespace

extern "C" {

enum rcu_geometry_result rcu_geometry_size(struct rcu_geometry *g, unsigned int nr_cpu_ids,
                                           int *fanout_leaf, bool fanout_exact)
{
	enum rcu_geometry_result result = RCU_GEOMETRY_ADJUSTED;

	if (*fanout_leaf == RCU_FANOUT_LEAF_DEFAULT && nr_cpu_ids == kMaxCpus) {
		set_build_time_shape(g);
		result = RCU_GEOMETRY_BUILD_TIME;
	} else if (*fanout_leaf < 2 || *fanout_leaf > RCU_FANOUT ||
	           nr_cpu_ids > (unsigned int)*fanout_leaf * RCU_FANOUT * RCU_FANOUT) {
		*fanout_leaf = RCU_FANOUT_LEAF_DEFAULT;
		set_build_time_shape(g);
		result = RCU_GEOMETRY_REFUSED;
	} else {
		unsigned long capacity[RCU_MAX_LEVELS];
		capacity[0] = (unsigned long)*fanout_leaf;
		for (int i = 1; i < RCU_MAX_LEVELS; i++)
			capacity[i] = capacity[i - 1] * RCU_FANOUT;
		g->levels = RCU_MAX_LEVELS;
		for (int i = 0; i < RCU_MAX_LEVELS; i++) {
			if (nr_cpu_ids <= capacity[i]) {
				g->levels = i + 1;
				break;
			}
		}
		g->nodes = 0;
		for (int i = 0; i < g->levels; i++) {
			unsigned long cap = capacity[g->levels - 1 - i];
			g->nodes_per_level[i] = (int)((nr_cpu_ids + cap - 1) / cap);
			g->nodes += g->nodes_per_level[i];
		}
		for (int i = g->levels; i < RCU_MAX_LEVELS; i++)
			g->nodes_per_level[i] = 0;
		// The node arrays hold the build-time tree: a small leaf fan-out on
		// a large machine would need more nodes than they have.
		if (g->nodes > RCU_MAX_NODES) {
			*fanout_leaf = RCU_FANOUT_LEAF_DEFAULT;
			set_build_time_shape(g);
			result = RCU_GEOMETRY_REFUSED;
		}
	}
	set_spread(g, nr_cpu_ids, *fanout_leaf, fanout_exact);
	return result;
}

void rcu_geometry_node(const struct rcu_geometry *g, unsigned int nr_cpu_ids, int level, int j,
                       int *cpu_lo, int *cpu_hi, int *parent_j, int *index_in_parent)
{
	long stride = 1;
	for (int i = g->levels - 1; i >= level; i--)
		stride *= g->spread[i];
	long lo = j * stride, hi = (j + 1) * stride - 1;
	if (hi >= (long)nr_cpu_ids)
		hi = (long)nr_cpu_ids - 1;
	*cpu_lo = (int)lo;
	*cpu_hi = (int)hi;
	if (level == 0) {
		*parent_j = -1;
		*index_in_parent = 0;
	} else {
		*parent_j = j / g->spread[level - 1];
		*index_in_parent = j % g->spread[level - 1];
	}
}

}
