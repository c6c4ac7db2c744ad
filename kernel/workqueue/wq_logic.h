// The workqueue's pure rules, free of locks and records so that the host
// tests can check them: the layout of a work item's state word, the flush
// colours, the activity limits and the worker-count decisions of a pool.
#pragma once

#include <zorva/types.h>
#include <zorva/workqueue.h>

namespace wq {

// ---- The state word (`work_item.data`) ----
// Bits 0-4 are flags; while the item is queued, bits 5-8 hold its flush
// colour and bits 9-63 the pool-workqueue address (those records are 512
// bytes aligned); off queue, bit 5 marks a cancel in progress and bits 6-36
// hold the id of the pool that last ran it.
constexpr unsigned long kColorShift = 5;
constexpr unsigned long kColorBits = 4;
constexpr unsigned long kFlagBits = 9;
constexpr unsigned long kPwqAlign = 1UL << kFlagBits;
constexpr unsigned long kFlagMask = kPwqAlign - 1;
constexpr unsigned long kPoolShift = 6;
constexpr unsigned long kPoolIdMask = 0x7fffffffUL;

// Fifteen flush colours; colour 15 marks items (flush barriers) that never
// hold up a flush.
constexpr int kNrColors = 15;
constexpr int kNoColor = 15;

constexpr unsigned long work_data_pwq_bits(unsigned long pwq_addr, int color, unsigned long extra)
{
	return pwq_addr | ((unsigned long)color << kColorShift) | extra | WORK_DATA_PENDING | WORK_DATA_PWQ;
}
constexpr bool work_data_has_pwq(unsigned long data) { return data & WORK_DATA_PWQ; }
constexpr unsigned long work_data_pwq_addr(unsigned long data)
{
	return work_data_has_pwq(data) ? data & ~kFlagMask : 0;
}
constexpr int work_data_color(unsigned long data) { return (int)((data >> kColorShift) & ((1UL << kColorBits) - 1)); }
// The off-queue pool id (WORK_POOL_NONE when none was recorded).
constexpr unsigned long work_data_pool_id(unsigned long data) { return (data >> kPoolShift) & kPoolIdMask; }
constexpr unsigned long work_data_off_queue(unsigned long pool_id, unsigned long extra)
{
	return (pool_id << kPoolShift) | extra;
}
// A canceller owns the item: it is off queue and marked cancelling.
constexpr bool work_data_is_canceling(unsigned long data)
{
	return !work_data_has_pwq(data) && (data & WORK_DATA_CANCELING);
}
// Every rewrite of the word keeps the static-initialisation mark.
constexpr unsigned long work_data_rewrite(unsigned long old, unsigned long value)
{
	return value | (old & WORK_DATA_STATIC);
}

constexpr int next_color(int color) { return (color + 1) % kNrColors; }

// ---- Activity limits ----
constexpr int kDefaultMaxActive = 256;
constexpr int kBoundMaxActive = 512;
constexpr int floating_max_active(unsigned int possible_cpus)
{
	return 4 * (int)possible_cpus > kBoundMaxActive ? 4 * (int)possible_cpus : kBoundMaxActive;
}
constexpr int max_active_limit(bool floating, unsigned int possible_cpus)
{
	return floating ? floating_max_active(possible_cpus) : kBoundMaxActive;
}
constexpr int clamp_max_active(int requested, int limit)
{
	return requested < 1 ? 1 : requested > limit ? limit : requested;
}

// ---- Worker management of a pool ----
struct pool_counts {
	bool ready_items;  // the pool's ready list is not empty
	int running;       // counted running workers
	int idle;          // idle workers
	int workers;       // all workers
	bool managing;     // a worker manages the pool
};

// Work waits and no counted worker runs: wake (or create) one.
constexpr bool need_more_worker(const pool_counts &p) { return p.ready_items && p.running == 0; }
// An idle worker would be left to answer the next burst.
constexpr bool may_start_working(const pool_counts &p) { return p.idle != 0; }
// A worker keeps taking items only while it is the only one running.
constexpr bool keep_working(const pool_counts &p) { return p.ready_items && p.running <= 1; }
constexpr bool need_to_create_worker(const pool_counts &p)
{
	return need_more_worker(p) && !may_start_working(p);
}

constexpr int kMaxIdleReserve = 2;
constexpr int kIdleRatio = 4;
// More idle workers than a reserve of 2 plus a quarter of the busy ones (the
// manager counts as idle).
constexpr bool too_many_workers(const pool_counts &p)
{
	int idle = p.idle + (p.managing ? 1 : 0);
	int busy = p.workers - idle;
	return idle > kMaxIdleReserve && (idle - kMaxIdleReserve) * kIdleRatio >= busy;
}

} // namespace wq
