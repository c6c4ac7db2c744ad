// Per-entity load tracking: every fair entity and queue keeps geometrically
// decaying sums of how long it was runnable (weighted by its weight) and
// running. Time counts in 1024 ns units of the queue's task clock; a period
// is 1024 units (about 1 ms) and a contribution n periods old weighs y^n with
// y^32 = 1/2. Load balancing, wake-up placement and group weights read the
// averages; the CPU's frequency hook hears when a root queue's change.
#include "fair.h"
#include <zorva/sched_cpufreq.h>

namespace {

// floor((2^32 - 1) * y^n) for n = 0..31: multiplying by entry n and shifting
// right by 32 multiplies by y^n.
constexpr u32 kDecayFactor[LOAD_AVG_PERIOD] = {
	0xffffffff, 0xfa83b2da, 0xf5257d14, 0xefe4b99a, 0xeac0c6e6, 0xe5b906e6, 0xe0ccdeeb, 0xdbfbb796,
	0xd744fcc9, 0xd2a81d91, 0xce248c14, 0xc9b9bd85, 0xc5672a10, 0xc12c4cc9, 0xbd08a39e, 0xb8fbaf46,
	0xb504f333, 0xb123f581, 0xad583ee9, 0xa9a15ab4, 0xa5fed6a9, 0xa2704302, 0x9ef5325f, 0x9b8d39b9,
	0x9837f050, 0x94f4efa8, 0x91c3d373, 0x8ea4398a, 0x8b95c1e3, 0x88980e80, 0x85aac367, 0x82cd8698,
};

// The divider of a sum into an average: the largest sum minus the part of
// the current period not yet accumulated.
inline u32 avg_divider(const struct load_track *sa) { return LOAD_AVG_MAX - 1024 + sa->period_partial; }

inline u64 sub_clamped(u64 value, u64 sub) { return value > sub ? value - sub : 0; }

// Moves the sums of `sa` forward to `now`: weight w while runnable, 1024 per
// unit while running. For a queue, `runnable` also carries the sum of its
// queued entities. 1 when a period boundary was crossed (the averages were
// recomputed).
__always_inline int update_track(u64 now, struct load_track *sa, u64 *runnable_sum, u64 *runnable_avg,
                                 u64 w, bool running)
{
	s64 delta = (s64)(now - sa->last_update_time);

	if (delta < 0) {
		sa->last_update_time = now;
		return 0;
	}
	delta >>= 10;
	if (!delta)
		return 0;
	sa->last_update_time += (u64)delta << 10;
	if (!w)
		running = false;

	u64 contrib = (u64)delta;
	u64 d = (u64)delta + sa->period_partial;
	u64 periods = d / 1024;
	if (periods) {
		sa->load_sum = avg_decay(sa->load_sum, periods);
		if (runnable_sum)
			*runnable_sum = avg_decay(*runnable_sum, periods);
		sa->util_sum = (u32)avg_decay(sa->util_sum, periods);
		d %= 1024;
		contrib = avg_segments(periods, 1024 - sa->period_partial, (u32)d);
	}
	sa->period_partial = (u32)d;

	if (w) {
		sa->load_sum += w * contrib;
		if (runnable_sum)
			*runnable_sum += w * contrib;
	}
	if (running)
		sa->util_sum += (u32)(contrib * SCHED_CAPACITY_SCALE);

	if (!(u32)periods)
		return 0;
	u32 divider = avg_divider(sa);
	sa->load_avg = sa->load_sum / divider;
	if (runnable_sum)
		*runnable_avg = *runnable_sum / divider;
	sa->util_avg = sa->util_sum / divider;
	return 1;
}

inline bool is_root_queue(struct cfs_rq *cfs_rq) { return cfs_rq == &rq_of(cfs_rq)->cfs; }

void freq_update(struct cfs_rq *cfs_rq)
{
	if (is_root_queue(cfs_rq))
		rq_freq_update(rq_of(cfs_rq), 0);
}

// Folds in the entities that left without the lock, then decays the queue.
// True when the queue's load changed.
__always_inline bool update_queue_avg(u64 now, struct cfs_rq *cfs_rq)
{
	struct load_track *sa = &cfs_rq->avg;
	bool removed_load = false, removed_util = false;

	if (atomic_long_read(&cfs_rq->removed_load_avg)) {
		u64 r = (u64)atomic_long_xchg(&cfs_rq->removed_load_avg, 0);
		sa->load_avg = sub_clamped(sa->load_avg, r);
		sa->load_sum = sub_clamped(sa->load_sum, r * LOAD_AVG_MAX);
		removed_load = true;
		cfs_rq->propagate_pending = 1;
	}
	if (atomic_long_read(&cfs_rq->removed_util_avg)) {
		u64 r = (u64)atomic_long_xchg(&cfs_rq->removed_util_avg, 0);
		sa->util_avg = sub_clamped(sa->util_avg, r);
		sa->util_sum = (u32)sub_clamped(sa->util_sum, r * LOAD_AVG_MAX);
		removed_util = true;
		cfs_rq->propagate_pending = 1;
	}
	int decayed = avg_update_queue(now, cfs_rq);
	if (is_root_queue(cfs_rq) && (decayed || removed_util))
		rq_freq_update(rq_of(cfs_rq), 0);
	return decayed || removed_load;
}

// The group's total of its queues' contributions follows a queue's load
// once it moved by more than 1/64 (or always when forced).
void update_group_contrib_slow(struct cfs_rq *cfs_rq, bool force)
{
	s64 d = (s64)(cfs_rq->avg.load_avg - cfs_rq->tg_load_avg_contrib);
	u64 mag = d < 0 ? (u64)-d : (u64)d;
	if (force || mag > cfs_rq->tg_load_avg_contrib / 64) {
		atomic_long_add(d, &cfs_rq->tg->load_avg);
		cfs_rq->tg_load_avg_contrib = cfs_rq->avg.load_avg;
	}
}

__always_inline void update_group_contrib(struct cfs_rq *cfs_rq, bool force)
{
	if (cfs_rq->tg != &root_task_group)
		update_group_contrib_slow(cfs_rq, force);
}

// Carries a change of a group queue's sums to the entity that stands for
// it one level up. True when something moved.
bool propagate_group_entity(struct sched_fair_entity *se)
{
	struct cfs_rq *child = group_cfs_rq(se);

	if (!child->propagate_pending)
		return false;
	child->propagate_pending = 0;
	struct cfs_rq *cfs_rq = cfs_rq_of(se);
	cfs_rq->propagate_pending = 1;

	s64 du = (s64)(child->avg.util_avg - se->avg.util_avg);
	if (du) {
		se->avg.util_avg = child->avg.util_avg;
		se->avg.util_sum = (u32)(se->avg.util_avg * LOAD_AVG_MAX);
		s64 q = (s64)cfs_rq->avg.util_avg + du;
		cfs_rq->avg.util_avg = q < 0 ? 0 : (u64)q;
		cfs_rq->avg.util_sum = (u32)(cfs_rq->avg.util_avg * LOAD_AVG_MAX);
	}

	u64 l = child->avg.load_avg;
	if (l) {
		struct task_group *tg = child->tg;
		u64 shares = tg->shares >> SCHED_FIXEDPOINT_SHIFT;
		u64 t = (u64)atomic_long_read(&tg->load_avg) + 1 - child->tg_load_avg_contrib + l;
		if (t > shares)
			l = l * shares / t;
	}
	s64 dl = (s64)(l - se->avg.load_avg);
	if (dl) {
		se->avg.load_avg = l;
		se->avg.load_sum = l * LOAD_AVG_MAX;
		s64 q = (s64)cfs_rq->avg.load_avg + dl;
		cfs_rq->avg.load_avg = q < 0 ? 0 : (u64)q;
		cfs_rq->avg.load_sum = cfs_rq->avg.load_avg * LOAD_AVG_MAX;
		if (se->on_rq) {
			s64 r = (s64)cfs_rq->runnable_load_avg + dl;
			cfs_rq->runnable_load_avg = r < 0 ? 0 : (u64)r;
			cfs_rq->runnable_load_sum = cfs_rq->runnable_load_avg * LOAD_AVG_MAX;
		}
	}
	return true;
}

__always_inline bool propagate_entity(struct sched_fair_entity *se)
{
	return !entity_is_task(se) && propagate_group_entity(se);
}

void propagate_up(struct sched_fair_entity *se)
{
	for (se = parent_entity(se); se; se = parent_entity(se)) {
		if (cfs_rq_of(se)->throttled)
			break;
		avg_update_entity_avg(se, AVG_UPDATE_GROUP);
	}
}

} // namespace

extern "C" {

u64 avg_decay(u64 val, u64 n)
{
	if (n > LOAD_AVG_PERIOD * 63)
		return 0;
	if (n >= LOAD_AVG_PERIOD) {
		val >>= n / LOAD_AVG_PERIOD;
		n %= LOAD_AVG_PERIOD;
	}
	return mul_u64_u32_shr(val, kDecayFactor[n], 32);
}

// The remainder d1 of the unfinished period decayed, the whole periods in
// between, and the units d3 of the new period.
u32 avg_segments(u64 periods, u32 d1, u32 d3)
{
	u64 c1 = avg_decay(d1, periods);
	u64 c2 = LOAD_AVG_MAX - avg_decay(LOAD_AVG_MAX, periods) - 1024;
	return (u32)(c1 + c2 + d3);
}

int avg_update_blocked_entity(u64 now, struct sched_fair_entity *se)
{
	return update_track(now, &se->avg, nullptr, nullptr, 0, false);
}

int avg_update_entity(u64 now, struct cfs_rq *cfs_rq, struct sched_fair_entity *se)
{
	return update_track(now, &se->avg, nullptr, nullptr,
	                    se->on_rq * (se->load.weight >> SCHED_FIXEDPOINT_SHIFT), cfs_rq->curr == se);
}

int avg_update_queue(u64 now, struct cfs_rq *cfs_rq)
{
	return update_track(now, &cfs_rq->avg, &cfs_rq->runnable_load_sum, &cfs_rq->runnable_load_avg,
	                    cfs_rq->load.weight >> SCHED_FIXEDPOINT_SHIFT, cfs_rq->curr != nullptr);
}

// A throttled queue's clock stands still.
u64 avg_queue_clock(struct cfs_rq *cfs_rq)
{
	if (cfs_rq->throttle_count)
		return cfs_rq->throttled_task_clock - cfs_rq->throttled_task_time;
	return rq_clock_task(rq_of(cfs_rq)) - cfs_rq->throttled_task_time;
}

void avg_update_entity_avg(struct sched_fair_entity *se, int flags)
{
	struct cfs_rq *cfs_rq = cfs_rq_of(se);
	u64 now = avg_queue_clock(cfs_rq);

	if (se->avg.last_update_time && !(flags & AVG_SKIP_AGE))
		avg_update_entity(now, cfs_rq, se);
	bool changed = update_queue_avg(now, cfs_rq);
	changed |= propagate_entity(se);
	if (changed && (flags & AVG_UPDATE_GROUP))
		update_group_contrib(cfs_rq, false);
}

void avg_attach(struct cfs_rq *cfs_rq, struct sched_fair_entity *se)
{
	se->avg.last_update_time = cfs_rq->avg.last_update_time;
	cfs_rq->avg.load_avg += se->avg.load_avg;
	cfs_rq->avg.load_sum += se->avg.load_sum;
	cfs_rq->avg.util_avg += se->avg.util_avg;
	cfs_rq->avg.util_sum += se->avg.util_sum;
	cfs_rq->propagate_pending = 1;
	freq_update(cfs_rq);
}

void avg_detach(struct cfs_rq *cfs_rq, struct sched_fair_entity *se)
{
	cfs_rq->avg.load_avg = sub_clamped(cfs_rq->avg.load_avg, se->avg.load_avg);
	cfs_rq->avg.load_sum = sub_clamped(cfs_rq->avg.load_sum, se->avg.load_sum);
	cfs_rq->avg.util_avg = sub_clamped(cfs_rq->avg.util_avg, se->avg.util_avg);
	cfs_rq->avg.util_sum = (u32)sub_clamped(cfs_rq->avg.util_sum, se->avg.util_sum);
	cfs_rq->propagate_pending = 1;
	freq_update(cfs_rq);
}

// Queueing adds the entity to the runnable load, attaching it first when it
// arrives from no queue (new or migrated).
void avg_enqueue_runnable(struct cfs_rq *cfs_rq, struct sched_fair_entity *se)
{
	bool migrated = !se->avg.last_update_time;

	cfs_rq->runnable_load_avg += se->avg.load_avg;
	cfs_rq->runnable_load_sum += se->avg.load_sum;
	if (migrated) {
		avg_attach(cfs_rq, se);
		update_group_contrib(cfs_rq, false);
	}
}

void avg_dequeue_runnable(struct cfs_rq *cfs_rq, struct sched_fair_entity *se)
{
	cfs_rq->runnable_load_avg = sub_clamped(cfs_rq->runnable_load_avg, se->avg.load_avg);
	cfs_rq->runnable_load_sum = sub_clamped(cfs_rq->runnable_load_sum, se->avg.load_sum);
}

void avg_attach_entity_queue(struct sched_fair_entity *se)
{
	struct cfs_rq *cfs_rq = cfs_rq_of(se);

	se->depth = se->parent ? se->parent->depth + 1 : 0;
	avg_update_entity_avg(se, sched_feat(SF_ATTACH_AGE_LOAD) ? 0 : AVG_SKIP_AGE);
	avg_attach(cfs_rq, se);
	update_group_contrib(cfs_rq, false);
	propagate_up(se);
}

void avg_detach_entity_queue(struct sched_fair_entity *se)
{
	struct cfs_rq *cfs_rq = cfs_rq_of(se);

	avg_update_entity_avg(se, 0);
	avg_detach(cfs_rq, se);
	update_group_contrib(cfs_rq, false);
	propagate_up(se);
}

void avg_sync_entity(struct sched_fair_entity *se)
{
	avg_update_blocked_entity(cfs_rq_of(se)->avg.last_update_time, se);
}

// Without the queue's lock: the load goes to the queue's removal counters,
// which its next update folds in.
void avg_remove_entity(struct sched_fair_entity *se)
{
	struct cfs_rq *cfs_rq = cfs_rq_of(se);

	avg_sync_entity(se);
	atomic_long_add((long)se->avg.load_avg, &cfs_rq->removed_load_avg);
	atomic_long_add((long)se->avg.util_avg, &cfs_rq->removed_util_avg);
}

// Ages the entity to its old queue's time, then takes the new queue's.
void avg_task_changed_queue(struct sched_fair_entity *se, struct cfs_rq *prev, struct cfs_rq *next)
{
	if (!sched_feat(SF_ATTACH_AGE_LOAD) || !se->avg.last_update_time || !prev)
		return;
	avg_update_blocked_entity(prev->avg.last_update_time, se);
	se->avg.last_update_time = next->avg.last_update_time;
}

// A new task starts as if it had been runnable all along at its weight; a
// group entity starts empty.
void avg_init_entity(struct sched_fair_entity *se)
{
	struct load_track *sa = &se->avg;

	sa->last_update_time = 0;
	sa->period_partial = 1023;
	sa->load_avg = entity_is_task(se) ? se->load.weight >> SCHED_FIXEDPOINT_SHIFT : 0;
	sa->load_sum = sa->load_avg * LOAD_AVG_MAX;
	sa->util_avg = 0;
	sa->util_sum = 0;
}

void avg_group_entity_init(struct sched_fair_entity *se) { avg_init_entity(se); }

// On a new task's first wake-up: half the CPU's spare utilisation, or its
// weighted share of the queue's when that is less.
void avg_new_task_util(struct sched_fair_entity *se)
{
	struct cfs_rq *cfs_rq = cfs_rq_of(se);
	struct load_track *sa = &se->avg;
	s64 cap = ((s64)SCHED_CAPACITY_SCALE - (s64)cfs_rq->avg.util_avg) / 2;

	if (cap > 0) {
		if (cfs_rq->avg.util_avg) {
			u64 share = cfs_rq->avg.util_avg * se->load.weight / (cfs_rq->avg.load_avg + 1);
			sa->util_avg = min(share, (u64)cap);
		} else {
			sa->util_avg = (u64)cap;
		}
		sa->util_sum = (u32)(sa->util_avg * LOAD_AVG_MAX);
	}
	if (entity_is_task(se) && task_of(se)->sched_class != &sched_class_fair) {
		se->avg.last_update_time = avg_queue_clock(cfs_rq);
		return;
	}
	avg_attach_entity_queue(se);
}

// Decays the queues of a CPU that nothing updates (balancing), children
// first, and drops fully decayed queues from the leaf list.
void avg_update_blocked(int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	struct rq_lock_cookie rf;
	struct cfs_rq *cfs_rq, *tmp;

	rq_lock_irqsave(rq, &rf);
	rq_clock_update(rq);
	list_for_each_entry_safe(cfs_rq, tmp, &rq->leaf_cfs_rq_list, leaf_link) {
		if (cfs_rq->throttle_count)
			continue;
		if (update_queue_avg(avg_queue_clock(cfs_rq), cfs_rq))
			update_group_contrib(cfs_rq, false);
		struct sched_fair_entity *se = cfs_rq->tg->se ? cfs_rq->tg->se[cpu] : nullptr;
		if (se && (se->avg.load_avg || se->avg.util_avg || cfs_rq->propagate_pending))
			avg_update_entity_avg(se, 0);
		if (!cfs_rq->load.weight && !cfs_rq->avg.load_sum && !cfs_rq->avg.util_sum &&
		    !cfs_rq->runnable_load_sum)
			cfs_leaf_list_del(cfs_rq);
	}
	rq_unlock_irqrestore(rq, &rf);
}

// A queue's share of the CPU's load through the group hierarchy, computed
// once per jiffy: up to the first queue already stamped, then down again.
void avg_update_hier_load(struct cfs_rq *cfs_rq)
{
	struct rq *rq = rq_of(cfs_rq);
	unsigned long now = jiffies;

	if (cfs_rq->hier_load_stamp == now)
		return;
	cfs_rq->hier_load_child = nullptr;
	struct sched_fair_entity *se = cfs_rq->tg->se ? cfs_rq->tg->se[cpu_of(rq)] : nullptr;
	for (; se; se = parent_entity(se)) {
		cfs_rq = cfs_rq_of(se);
		cfs_rq->hier_load_child = se;
		if (cfs_rq->hier_load_stamp == now)
			break;
	}
	if (!se) {
		cfs_rq->hier_load = cfs_rq->avg.load_avg;
		cfs_rq->hier_load_stamp = now;
	}
	while ((se = cfs_rq->hier_load_child)) {
		u64 load = cfs_rq->hier_load * se->avg.load_avg / (cfs_rq->avg.load_avg + 1);
		cfs_rq = group_cfs_rq(se);
		cfs_rq->hier_load = load;
		cfs_rq->hier_load_stamp = now;
	}
}

u64 avg_task_hier_load(struct task_struct *p)
{
	struct cfs_rq *cfs_rq = task_cfs_rq(p);

	avg_update_hier_load(cfs_rq);
	return cfs_rq->hier_load * p->se.avg.load_avg / (cfs_rq->avg.load_avg + 1);
}

}
