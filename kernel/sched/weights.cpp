// The weight of a fair task by nice value, and the inverse the fair class
// multiplies by instead of dividing. Consecutive nice levels differ by about
// 1.25, so one nice step moves about 10% of the CPU between two busy tasks.
// Both tables are fixed as listed (the inverses are not recomputed: a few of
// them are one below the rounded quotient of 2^32 by the weight).
#include "sched.h"

extern "C" {

const int sched_prio_weight[40] = {
	/* -20 */ 88761, 71755, 56483, 46273, 36291,
	/* -15 */ 29154, 23254, 18705, 14949, 11916,
	/* -10 */ 9548,  7620,  6100,  4904,  3906,
	/*  -5 */ 3121,  2501,  1991,  1586,  1277,
	/*   0 */ 1024,  820,   655,   526,   423,
	/*   5 */ 335,   272,   215,   172,   137,
	/*  10 */ 110,   87,    70,    56,    45,
	/*  15 */ 36,    29,    23,    18,    15,
};

const u32 sched_prio_inv_weight[40] = {
	/* -20 */ 48388,     59856,     76040,     92818,     118348,
	/* -15 */ 147320,    184698,    229616,    287308,    360437,
	/* -10 */ 449829,    563644,    704093,    875809,    1099582,
	/*  -5 */ 1376151,   1717300,   2157191,   2708050,   3363326,
	/*   0 */ 4194304,   5237765,   6557202,   8165337,   10153587,
	/*   5 */ 12820798,  15790321,  19976592,  24970740,  31350126,
	/*  10 */ 39045157,  49367440,  61356676,  76695844,  95443717,
	/*  15 */ 119304647, 148102320, 186737708, 238609294, 286331153,
};

// An idle-policy task weighs 3 whatever its nice value.
void sched_set_load_weight(struct task_struct *p)
{
	struct load_weight *load = &p->se.load;

	if (task_has_idle_policy(p)) {
		load->weight = (u64)WEIGHT_IDLEPRIO << SCHED_FIXEDPOINT_SHIFT;
		load->inverse_weight = WMULT_IDLEPRIO;
		return;
	}
	int idx = p->static_prio - MAX_RT_PRIO;
	load->weight = (u64)sched_prio_weight[idx] << SCHED_FIXEDPOINT_SHIFT;
	load->inverse_weight = sched_prio_inv_weight[idx];
}

}
