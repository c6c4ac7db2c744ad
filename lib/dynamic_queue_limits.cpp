// The completion side of dynamic queue limits.
//
// The queue is starved when it emptied while it was over its limit, or when
// everything queued at the previous completion has now completed although
// the previous completion found it over the limit: the limit was too small
// and grows by what completed beyond the previous total plus that over-limit.
// Otherwise, while data stays queued across completions, the limit carried
// more than needed; the smallest such slack seen over the hold time is taken
// off the limit when the hold time has passed.
#include <zorva/dynamic_queue_limits.h>
#include <zorva/jiffies.h>
#include <zorva/kernel.h>
#include <zorva/bug.h>

#define POSDIFF(A, B) ((int)((A) - (B)) > 0 ? (A) - (B) : 0)
#define AFTER_EQ(A, B) ((int)((A) - (B)) >= 0)

extern "C" void dql_completed(struct dql *dql, unsigned int count)
{
	unsigned int inprogress, prev_inprogress, limit;
	unsigned int ovlimit, completed, num_queued;
	bool all_prev_completed;

	num_queued = READ_ONCE(dql->num_queued);

	// More completed than was queued is corrupted accounting.
	BUG_ON(count > num_queued - dql->num_completed);

	completed = dql->num_completed + count;
	limit = dql->limit;
	ovlimit = POSDIFF(num_queued - dql->num_completed, limit);
	inprogress = num_queued - completed;
	prev_inprogress = dql->prev_num_queued - dql->num_completed;
	all_prev_completed = AFTER_EQ(completed, dql->prev_num_queued);

	if ((ovlimit && !inprogress) || (dql->prev_ovlimit && all_prev_completed)) {
		// Starved: grow by what completed beyond the previous total plus the
		// previous over-limit.
		limit += POSDIFF(completed, dql->prev_num_queued) + dql->prev_ovlimit;
		dql->slack_start_time = jiffies;
		dql->lowest_slack = U32_MAX;
	} else if (inprogress && prev_inprogress && !all_prev_completed) {
		// Data stayed queued: measure the slack the limit carried.
		unsigned int slack, slack_last_objs;

		slack = POSDIFF(limit + dql->prev_ovlimit, 2 * (completed - dql->num_completed));
		slack_last_objs = dql->prev_ovlimit ? POSDIFF(dql->prev_last_obj_cnt, dql->prev_ovlimit)
		                                    : 0;
		slack = max(slack, slack_last_objs);
		if (slack < dql->lowest_slack)
			dql->lowest_slack = slack;

		if (time_after(jiffies, dql->slack_start_time + dql->slack_hold_time)) {
			limit = POSDIFF(limit, dql->lowest_slack);
			dql->slack_start_time = jiffies;
			dql->lowest_slack = U32_MAX;
		}
	}

	limit = clamp(limit, dql->min_limit, dql->max_limit);
	if (limit != dql->limit) {
		dql->limit = limit;
		ovlimit = 0;
	}

	dql->adj_limit = limit + completed;
	dql->prev_ovlimit = ovlimit;
	dql->prev_last_obj_cnt = dql->last_obj_cnt;
	dql->num_completed = completed;
	dql->prev_num_queued = num_queued;
}

extern "C" void dql_reset(struct dql *dql)
{
	dql->limit = 0;
	dql->num_queued = 0;
	dql->num_completed = 0;
	dql->last_obj_cnt = 0;
	dql->prev_num_queued = 0;
	dql->prev_last_obj_cnt = 0;
	dql->prev_ovlimit = 0;
	dql->lowest_slack = U32_MAX;
	dql->slack_start_time = jiffies;
}

extern "C" int dql_init(struct dql *dql, unsigned int hold_time)
{
	dql->max_limit = DQL_MAX_LIMIT;
	dql->min_limit = 0;
	dql->slack_hold_time = hold_time;
	dql_reset(dql);
	return 0;
}
