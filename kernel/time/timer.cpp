// The timer wheel: low-resolution timers counted in jiffies. Each CPU has a
// standard base and a deferrable one (which an idle CPU does not wake for),
// each eight levels of 64 buckets of growing granularity. Queueing and
// removal are constant time; the price is that a timer fires up to one
// granularity of its level late, never early. Expired timers run from the
// timer softirq of the CPU whose base holds them.
#include <zorva/timer.h>
#include <zorva/bitops.h>
#include <zorva/bug.h>
#include <zorva/cpuhotplug.h>
#include <zorva/cpumask.h>
#include <zorva/find_bit.h>
#include <zorva/init.h>
#include <zorva/interrupt.h>
#include <zorva/irq_work.h>
#include <zorva/irqflags.h>
#include <zorva/jiffies.h>
#include <zorva/list.h>
#include <zorva/posix-timers.h>
#include <zorva/printk.h>
#include <zorva/rcupdate.h>
#include <zorva/sched.h>
#include <zorva/cputime.h>
#include <zorva/start.h>
#include <asm/sysreg.h>
#include "time_cpu.h"
#include "tick_internal.h"

namespace {

constexpr unsigned int kNoIndex = ~0U;

unsigned int timer_bucket(const struct wheel_timer *timer)
{
	return (timer->flags & TIMER_ARRAYMASK) >> TIMER_ARRAYSHIFT;
}

void timer_set_bucket(struct wheel_timer *timer, unsigned int idx)
{
	timer->flags = (timer->flags & ~TIMER_ARRAYMASK) | (idx << TIMER_ARRAYSHIFT);
}

unsigned int level_index(unsigned long expires, unsigned int lvl)
{
	expires = (expires >> WHEEL_LVL_SHIFT(lvl)) + 1;
	return lvl * WHEEL_LVL_SIZE + (unsigned int)(expires & WHEEL_LVL_MASK);
}

// The base of a CPU for a timer of these flags: the deferrable one only
// while tickless idle is active there.
struct wheel_base *base_for(u32 tflags, unsigned int cpu)
{
	struct wheel_base *base = wheel_base_of(cpu, WHEEL_BASE_STD);
	if ((tflags & TIMER_DEFERRABLE) && base->nohz_active)
		base = wheel_base_of(cpu, WHEEL_BASE_DEF);
	return base;
}

struct wheel_base *this_cpu_base_for(u32 tflags)
{
	return base_for(tflags, smp_processor_id());
}

struct wheel_base *target_base(struct wheel_base *base, u32 tflags)
{
	if ((tflags & TIMER_PINNED) || !base->migration_enabled)
		return this_cpu_base_for(tflags);
	return base_for(tflags, (unsigned int)sched_nohz_timer_target());
}

// Makes an idle CPU look at its wheel again when a timer lands before the
// wake-up it planned.
void kick_remote(struct wheel_base *base, const struct wheel_timer *timer)
{
	if (!base->nohz_active)
		return;
	if (timer->flags & TIMER_DEFERRABLE) {
		if (tick_nohz_full_cpu(base->cpu))
			sched_wake_nohz_cpu((int)base->cpu);
		return;
	}
	if (!base->is_idle || time_after_eq(timer->expires, base->next_expiry))
		return;
	base->next_expiry = timer->expires;
	sched_wake_nohz_cpu((int)base->cpu);
}

void enqueue(struct wheel_base *base, struct wheel_timer *timer, unsigned int idx)
{
	hash_chain_add_head(&timer->entry, &base->vectors[idx]);
	__set_bit(idx, base->pending_map);
	timer_set_bucket(timer, idx);
}

void wheel_add(struct wheel_base *base, struct wheel_timer *timer)
{
	enqueue(base, timer, wheel_bucket_index(timer->expires, base->clk));
	kick_remote(base, timer);
}

// Brings the clock of a base that idled up to jiffies before queueing, so
// that a new timer is not placed relative to a stale clock.
void catch_up(struct wheel_base *base)
{
	if (!base->must_forward_clk)
		return;
	unsigned long now = READ_ONCE(jiffies);
	base->must_forward_clk = base->is_idle;
	if ((long)(now - base->clk) < 2)
		return;
	if (time_after(base->next_expiry, now))
		base->clk = now;
	else
		base->clk = base->next_expiry;
}

void detach(struct wheel_timer *timer, bool clear_pending)
{
	struct hash_chain_node *entry = &timer->entry;
	__hash_chain_del(entry);
	if (clear_pending)
		entry->pprev = nullptr;
	entry->next = (struct hash_chain_node *)LIST_POISON2;
}

int unlink_if_pending(struct wheel_timer *timer, struct wheel_base *base, bool clear_pending)
{
	unsigned int idx = timer_bucket(timer);
	if (!timer_pending(timer))
		return 0;
	// The last timer of its bucket takes the bucket's bit with it.
	if (!timer->entry.next && timer->entry.pprev == &base->vectors[idx].first)
		__clear_bit(idx, base->pending_map);
	detach(timer, clear_pending);
	return 1;
}

// Locks the base the timer belongs to, waiting out a move between bases.
__no_lock_analysis struct wheel_base *lock_timer_base(struct wheel_timer *timer, unsigned long *flags)
{
	for (;;) {
		u32 tf = READ_ONCE(timer->flags);
		if (!(tf & TIMER_MIGRATING)) {
			struct wheel_base *base = base_for(tf, tf & TIMER_CPUMASK);
			raw_spin_lock_irqsave(&base->lock, *flags);
			if (timer->flags == tf)
				return base;
			raw_spin_unlock_irqrestore(&base->lock, *flags);
		}
		cpu_relax();
	}
}

__no_lock_analysis int wheel_modify(struct wheel_timer *timer, unsigned long expires, bool pending_only)
{
	struct wheel_base *base;
	unsigned int idx = kNoIndex;
	unsigned long clk = 0, flags;
	int ret = 0;

	BUG_ON(!timer->function);

	if (timer_pending(timer)) {
		if (timer->expires == expires)
			return 1;
		base = lock_timer_base(timer, &flags);
		catch_up(base);
		clk = base->clk;
		idx = wheel_bucket_index(expires, clk);
		// The same bucket: only the expiry changes.
		if (idx == timer_bucket(timer)) {
			timer->expires = expires;
			ret = 1;
			goto out_unlock;
		}
	} else {
		base = lock_timer_base(timer, &flags);
		catch_up(base);
	}

	ret = unlink_if_pending(timer, base, false);
	if (!ret && pending_only)
		goto out_unlock;

	{
		struct wheel_base *target = target_base(base, timer->flags);
		// A timer whose callback runs stays where it runs.
		if (base != target && base->running != timer) {
			timer->flags |= TIMER_MIGRATING;
			raw_spin_unlock(&base->lock);
			base = target;
			raw_spin_lock(&base->lock);
			WRITE_ONCE(timer->flags, (timer->flags & ~TIMER_BASEMASK) | base->cpu);
			catch_up(base);
		}
	}

	timer->expires = expires;
	if (idx != kNoIndex && clk == base->clk) {
		enqueue(base, timer, idx);
		kick_remote(base, timer);
	} else {
		wheel_add(base, timer);
	}
out_unlock:
	raw_spin_unlock_irqrestore(&base->lock, flags);
	return ret;
}

void run_callback(struct wheel_timer *timer, void (*fn)(unsigned long), unsigned long data)
{
	int count = preempt_count();
	// A copy, so that the callback may free the timer.
	struct lockdep_map map = timer->lockdep_map;

	lock_acquire(&map, 0, 0, 0, 1, nullptr, _RET_IP_);
	fn(data);
	lock_release(&map, 0, _RET_IP_);

	if (count != preempt_count()) {
		static bool said;
		if (!said) {
			said = true;
			printk(KERN_WARNING "timer: %pF preempt leak: %08x -> %08x\n", (void *)fn, count,
			       preempt_count());
		}
		current->preempt_count = count;
	}
}

__no_lock_analysis void expire_list(struct wheel_base *base, struct hash_chain_head *head)
{
	while (!hash_chain_empty(head)) {
		struct wheel_timer *timer = hash_chain_entry(head->first, struct wheel_timer, entry);
		base->running = timer;
		detach(timer, true);
		void (*fn)(unsigned long) = timer->function;
		unsigned long data = timer->data;

		if (timer->flags & TIMER_IRQSAFE) {
			raw_spin_unlock(&base->lock);
			run_callback(timer, fn, data);
			raw_spin_lock(&base->lock);
		} else {
			raw_spin_unlock_irq(&base->lock);
			run_callback(timer, fn, data);
			raw_spin_lock_irq(&base->lock);
		}
	}
}

void move_list(struct hash_chain_head *from, struct hash_chain_head *to)
{
	to->first = from->first;
	if (to->first)
		to->first->pprev = &to->first;
	from->first = nullptr;
}

// The buckets due at the base's clock, from level 0 up while the lower
// level wraps; how many lists were moved into heads.
int collect_due(struct wheel_base *base, struct hash_chain_head *heads)
{
	// After a long idle the clock jumps to the next pending expiry
	// instead of walking every jiffy.
	if ((long)(jiffies - base->clk) > 2) {
		unsigned long next = wheel_next_pending(base);
		if (time_after(next, jiffies)) {
			base->clk = jiffies - 1; // the caller's increment makes it jiffies
			return 0;
		}
		base->clk = next;
	}

	unsigned long clk = base->clk;
	int levels = 0;
	for (unsigned int lvl = 0; lvl < WHEEL_LVL_DEPTH; lvl++) {
		unsigned int idx = (unsigned int)(clk & WHEEL_LVL_MASK) + lvl * WHEEL_LVL_SIZE;
		if (__test_and_clear_bit(idx, base->pending_map))
			move_list(&base->vectors[idx], &heads[levels++]);
		if (clk & ((1UL << WHEEL_LVL_CLK_SHIFT) - 1))
			break;
		clk >>= WHEEL_LVL_CLK_SHIFT;
	}
	return levels;
}

// The first pending bucket of a level at or after slot clk, wrapping;
// its distance or -1.
int next_pending_bucket(struct wheel_base *base, unsigned int offset, unsigned int clk)
{
	unsigned int start = offset + clk;
	unsigned int end = offset + WHEEL_LVL_SIZE;
	unsigned int pos = (unsigned int)find_next_bit(base->pending_map, end, start);
	if (pos < end)
		return (int)(pos - start);
	pos = (unsigned int)find_next_bit(base->pending_map, start, offset);
	return pos < start ? (int)(pos + WHEEL_LVL_SIZE - start) : -1;
}

unsigned long round_common(unsigned long j, int cpu, bool force_up)
{
	unsigned long original = j;

	// Skew by CPU so that all CPUs do not fire at the same jiffy.
	j += (unsigned long)cpu * 3;
	unsigned long rem = j % HZ;
	if (rem < HZ / 4 && !force_up)
		j = j - rem;
	else
		j = j - rem + HZ;
	j -= (unsigned long)cpu * 3;
	// Rounding must not make a timer expire in the past.
	return time_is_after_jiffies(j) ? j : original;
}

} // namespace

extern "C" {

int sysctl_timer_migration = 1;

struct wheel_base *wheel_base_of(unsigned int cpu, int index)
{
	return &time_cpu(cpu)->wheel[index];
}

unsigned int wheel_bucket_index(unsigned long expires, unsigned long clk)
{
	unsigned long delta = expires - clk;

	for (unsigned int lvl = 0; lvl < WHEEL_LVL_DEPTH - 1; lvl++) {
		if (delta < WHEEL_LVL_START(lvl + 1))
			return level_index(expires, lvl);
	}
	// Already expired: the bucket of the current clock.
	if ((long)delta < 0)
		return (unsigned int)(clk & WHEEL_LVL_MASK);
	if (delta >= WHEEL_TIMEOUT_CUTOFF)
		expires = clk + WHEEL_TIMEOUT_MAX;
	return level_index(expires, WHEEL_LVL_DEPTH - 1);
}

unsigned long wheel_next_pending(struct wheel_base *base)
{
	unsigned long clk = base->clk;
	unsigned long next = base->clk + WHEEL_NEXT_MAX_DELTA;
	unsigned int offset = 0;

	for (unsigned int lvl = 0; lvl < WHEEL_LVL_DEPTH; lvl++, offset += WHEEL_LVL_SIZE) {
		int pos = next_pending_bucket(base, offset, (unsigned int)(clk & WHEEL_LVL_MASK));
		if (pos >= 0) {
			unsigned long candidate = (clk + (unsigned long)pos) << WHEEL_LVL_SHIFT(lvl);
			if (time_before(candidate, next))
				next = candidate;
		}
		// A level whose lower bits are not zero reaches its next slot one
		// granularity later.
		unsigned long adj = (clk & ((1UL << WHEEL_LVL_CLK_SHIFT) - 1)) ? 1 : 0;
		clk >>= WHEEL_LVL_CLK_SHIFT;
		clk += adj;
	}
	return next;
}

void init_timer_key(struct wheel_timer *timer, unsigned int flags, const char *name,
                    struct lockdep_class_key *key)
{
	timer->entry.pprev = nullptr;
	timer->flags = flags | smp_processor_id();
	lockdep_init_map(&timer->lockdep_map, name, key, 0);
	timer->lockdep_map.name = name;
	timer->lockdep_map.key = key;
}

void init_timer_on_stack_key(struct wheel_timer *timer, unsigned int flags, const char *name,
                             struct lockdep_class_key *key)
{
	init_timer_key(timer, flags, name, key);
}

void destroy_timer_on_stack(struct wheel_timer *timer) {}

int mod_timer(struct wheel_timer *timer, unsigned long expires)
{
	return wheel_modify(timer, expires, false);
}

int mod_timer_pending(struct wheel_timer *timer, unsigned long expires)
{
	return wheel_modify(timer, expires, true);
}

void add_timer(struct wheel_timer *timer)
{
	BUG_ON(timer_pending(timer));
	mod_timer(timer, timer->expires);
}

__no_lock_analysis void add_timer_on(struct wheel_timer *timer, int cpu)
{
	unsigned long flags;

	BUG_ON(timer_pending(timer) || !timer->function);
	struct wheel_base *target = base_for(timer->flags, (unsigned int)cpu);
	struct wheel_base *base = lock_timer_base(timer, &flags);
	if (base != target) {
		timer->flags |= TIMER_MIGRATING;
		raw_spin_unlock(&base->lock);
		base = target;
		raw_spin_lock(&base->lock);
		WRITE_ONCE(timer->flags, (timer->flags & ~TIMER_BASEMASK) | (u32)cpu);
	}
	catch_up(base);
	wheel_add(base, timer);
	raw_spin_unlock_irqrestore(&base->lock, flags);
}

__no_lock_analysis int del_timer(struct wheel_timer *timer)
{
	unsigned long flags;
	int ret = 0;

	if (timer_pending(timer)) {
		struct wheel_base *base = lock_timer_base(timer, &flags);
		ret = unlink_if_pending(timer, base, true);
		raw_spin_unlock_irqrestore(&base->lock, flags);
	}
	return ret;
}

__no_lock_analysis int try_to_del_timer_sync(struct wheel_timer *timer)
{
	unsigned long flags;
	int ret = -1;

	struct wheel_base *base = lock_timer_base(timer, &flags);
	if (base->running != timer)
		ret = unlink_if_pending(timer, base, true);
	raw_spin_unlock_irqrestore(&base->lock, flags);
	return ret;
}

int del_timer_sync(struct wheel_timer *timer)
{
	unsigned long flags;

	// Tell the lock validator that the caller waits for the callback.
	local_irq_save(flags);
	lock_acquire(&timer->lockdep_map, 0, 0, 0, 1, nullptr, _RET_IP_);
	lock_release(&timer->lockdep_map, 0, _RET_IP_);
	local_irq_restore(flags);
	WARN_ON(in_irq() && !(timer->flags & TIMER_IRQSAFE));

	for (;;) {
		int ret = try_to_del_timer_sync(timer);
		if (ret >= 0)
			return ret;
		cpu_relax();
	}
}

unsigned long __round_jiffies(unsigned long j, int cpu) { return round_common(j, cpu, false); }
unsigned long __round_jiffies_up(unsigned long j, int cpu) { return round_common(j, cpu, true); }

unsigned long __round_jiffies_relative(unsigned long j, int cpu)
{
	unsigned long j0 = jiffies;
	return round_common(j + j0, cpu, false) - j0;
}

unsigned long __round_jiffies_up_relative(unsigned long j, int cpu)
{
	unsigned long j0 = jiffies;
	return round_common(j + j0, cpu, true) - j0;
}

unsigned long round_jiffies(unsigned long j) { return __round_jiffies(j, (int)smp_processor_id()); }
unsigned long round_jiffies_relative(unsigned long j)
{
	return __round_jiffies_relative(j, (int)smp_processor_id());
}
unsigned long round_jiffies_up(unsigned long j) { return __round_jiffies_up(j, (int)smp_processor_id()); }
unsigned long round_jiffies_up_relative(unsigned long j)
{
	return __round_jiffies_up_relative(j, (int)smp_processor_id());
}

void wheel_run_base(struct wheel_base *base)
{
	struct hash_chain_head heads[WHEEL_LVL_DEPTH];

	if (!time_after_eq(jiffies, base->clk))
		return;
	raw_spin_lock_irq(&base->lock);
	while (time_after_eq(jiffies, base->clk)) {
		int levels = collect_due(base, heads);
		base->clk++;
		while (levels--)
			expire_list(base, &heads[levels]);
	}
	base->running = nullptr;
	raw_spin_unlock_irq(&base->lock);
}

void wheel_softirq(struct softirq_action *h)
{
	struct wheel_base *base = wheel_base_of(smp_processor_id(), WHEEL_BASE_STD);

	base->must_forward_clk = false;
	wheel_run_base(base);
	if (base->nohz_active)
		wheel_run_base(wheel_base_of(smp_processor_id(), WHEEL_BASE_DEF));
}

// Raises the timer softirq when a base has something due.
static void wheel_tick_poll(void)
{
	struct wheel_base *base = wheel_base_of(smp_processor_id(), WHEEL_BASE_STD);

	hrtimer_tick_poll();
	if (time_before(jiffies, base->clk)) {
		if (!base->nohz_active)
			return;
		base = wheel_base_of(smp_processor_id(), WHEEL_BASE_DEF);
		if (time_before(jiffies, base->clk))
			return;
	}
	softirq_raise(TIMER_SOFTIRQ);
}

void tick_process_times(int user_tick)
{
	struct task_struct *p = current;

	cputime_tick_sample(p, user_tick);
	wheel_tick_poll();
	rcu_tick_check(user_tick);
	if (in_irq())
		irq_work_run_from_tick();
	sched_tick();
	cpu_timers_run(p);
}

u64 wheel_next_event(unsigned long basej, u64 basem)
{
	struct wheel_base *base = wheel_base_of(smp_processor_id(), WHEEL_BASE_STD);
	u64 expires = KTIME_MAX;

	if (!cpu_online(smp_processor_id()))
		return expires;

	raw_spin_lock(&base->lock);
	unsigned long next = wheel_next_pending(base);
	bool nothing_pending = next == base->clk + WHEEL_NEXT_MAX_DELTA;
	base->next_expiry = next;
	// Forward the clock without rewinding it, so that timers queued from
	// now on are placed relative to the present.
	if (time_after(basej, base->clk)) {
		if (time_after(next, basej))
			base->clk = basej;
		else if (time_after(next, base->clk))
			base->clk = next;
	}
	if (time_before_eq(next, basej)) {
		expires = basem;
		base->is_idle = false;
	} else {
		if (!nothing_pending)
			expires = basem + (u64)(next - basej) * TICK_NSEC;
		// An idle longer than a tick: queueing must catch the clock up.
		if ((expires - basem) > TICK_NSEC) {
			base->must_forward_clk = true;
			base->is_idle = true;
		}
	}
	raw_spin_unlock(&base->lock);

	// The earlier of this and the low-resolution hrtimers, on a tick.
	u64 hr = hrtimer_next_event_lowres();
	if (expires <= hr)
		return expires;
	if (hr <= basem)
		return basem;
	return ((hr + TICK_NSEC - 1) / TICK_NSEC) * TICK_NSEC;
}

void wheel_leave_idle(void)
{
	struct wheel_base *base = wheel_base_of(smp_processor_id(), WHEEL_BASE_STD);
	base->is_idle = false;
}

void wheel_migration_update(bool update_nohz)
{
	bool on = sysctl_timer_migration && tick_nohz_active;
	unsigned int cpu;

	if (wheel_base_of(smp_processor_id(), WHEEL_BASE_STD)->migration_enabled == on)
		return;
	for_each_possible_cpu(cpu) {
		wheel_base_of(cpu, WHEEL_BASE_STD)->migration_enabled = on;
		wheel_base_of(cpu, WHEEL_BASE_DEF)->migration_enabled = on;
		hrtimer_cpu_of(cpu)->migration_enabled = on;
		if (!update_nohz)
			continue;
		wheel_base_of(cpu, WHEEL_BASE_STD)->nohz_active = true;
		wheel_base_of(cpu, WHEEL_BASE_DEF)->nohz_active = true;
		hrtimer_cpu_of(cpu)->nohz_active = true;
	}
}

int wheel_cpu_dead(unsigned int cpu)
{
	BUG_ON(cpu_online(cpu));

	for (int b = 0; b < WHEEL_NR_BASES; b++) {
		struct wheel_base *old_base = wheel_base_of(cpu, b);
		struct wheel_base *new_base = wheel_base_of(smp_processor_id(), b);

		raw_spin_lock_irq(&new_base->lock);
		raw_spin_lock_nested(&old_base->lock, 1);
		BUG_ON(old_base->running);
		for (unsigned int i = 0; i < WHEEL_SIZE; i++) {
			struct hash_chain_head *head = &old_base->vectors[i];
			while (!hash_chain_empty(head)) {
				struct wheel_timer *timer =
					hash_chain_entry(head->first, struct wheel_timer, entry);
				detach(timer, false);
				timer->flags = (timer->flags & ~TIMER_BASEMASK) | new_base->cpu;
				wheel_add(new_base, timer);
			}
		}
		raw_spin_unlock(&old_base->lock);
		raw_spin_unlock_irq(&new_base->lock);
	}
	return 0;
}

void __init timer_wheel_setup(void)
{
	static struct lockdep_class_key base_lock_key;
	unsigned int cpu;

	for_each_possible_cpu(cpu) {
		for (int b = 0; b < WHEEL_NR_BASES; b++) {
			struct wheel_base *base = wheel_base_of(cpu, b);
			base->cpu = cpu;
			__raw_spin_lock_init(&base->lock, "&base->lock", &base_lock_key);
			base->clk = jiffies;
		}
	}
	softirq_set_handler(TIMER_SOFTIRQ, wheel_softirq);
}

}
