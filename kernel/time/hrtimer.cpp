// High-resolution timers: per-CPU time-ordered queues for the monotonic,
// real, boot and TAI clocks. Until a CPU switches to high-resolution mode
// the periodic tick expires its timers (resolution: one tick); afterwards
// its clock event device is programmed for the earliest hard expiry and the
// expiry interrupt runs every timer past its soft expiry.
#include <zorva/hrtimer.h>
#include <zorva/bug.h>
#include <zorva/clockchips.h>
#include <zorva/cpuhotplug.h>
#include <zorva/cpumask.h>
#include <zorva/init.h>
#include <zorva/irqflags.h>
#include <zorva/jiffies.h>
#include <zorva/kstrtox.h>
#include <zorva/printk.h>
#include <zorva/sched.h>
#include <zorva/smp.h>
#include <zorva/start.h>
#include <zorva/string.h>
#include <zorva/timekeeping.h>
#include <zorva/timerfd.h>
#include <zorva/workqueue.h>
#include <asm/sysreg.h>
#include "time_cpu.h"
#include "timekeeping_internal.h"
#include "tick_internal.h"

namespace {

constexpr int kInvalidBase = HRTIMER_MAX_CLOCK_BASES;
constexpr s64 kMaxHangPause = 100 * NSEC_PER_MSEC;

// Clock id to queue index; every other id is invalid.
constexpr int clock_to_queue(int clock_id)
{
	switch (clock_id) {
	case CLOCK_REALTIME:
		return HRTIMER_BASE_REALTIME;
	case CLOCK_MONOTONIC:
		return HRTIMER_BASE_MONOTONIC;
	case CLOCK_BOOTTIME:
		return HRTIMER_BASE_BOOTTIME;
	case CLOCK_TAI:
		return HRTIMER_BASE_TAI;
	default:
		return kInvalidBase;
	}
}

constexpr int kQueueClock[HRTIMER_MAX_CLOCK_BASES] = {CLOCK_MONOTONIC, CLOCK_REALTIME,
                                                      CLOCK_BOOTTIME, CLOCK_TAI};
ktime_t (*const kQueueTime[HRTIMER_MAX_CLOCK_BASES])(void) = {
	ktime_get, ktime_get_real, ktime_get_boottime, ktime_get_clocktai};

// Where a timer's queue pointer points while it moves between CPUs.
struct hrtimer_cpu_record migration_cpu_base = {
	.clock_base = {{.cpu_base = &migration_cpu_base}},
};
struct hrtimer_clock_queue *const migration_base = &migration_cpu_base.clock_base[0];

bool highres_enabled = true;

struct hrtimer_cpu_record *this_cpu_record() { return hrtimer_cpu_of(smp_processor_id()); }

// Refreshes the clock offsets from the timekeeper; monotonic time now.
ktime_t update_offsets(struct hrtimer_cpu_record *cpu_base)
{
	return ktime_get_and_offsets(&cpu_base->clock_was_set_seq,
	                             &cpu_base->clock_base[HRTIMER_BASE_REALTIME].offset,
	                             &cpu_base->clock_base[HRTIMER_BASE_BOOTTIME].offset,
	                             &cpu_base->clock_base[HRTIMER_BASE_TAI].offset);
}

int queue_of_clock(int clock_id)
{
	int index = clock_id >= 0 && clock_id < MAX_CLOCKS ? clock_to_queue(clock_id) : kInvalidBase;
	if (index != kInvalidBase)
		return index;
	WARN(1, "Invalid clockid %d. Using MONOTONIC\n", clock_id);
	return HRTIMER_BASE_MONOTONIC;
}

// The earliest hard expiry over the active queues, in monotonic time; the
// timer that has it becomes next_timer.
ktime_t earliest_expiry(struct hrtimer_cpu_record *cpu_base)
{
	ktime_t expires_next = KTIME_MAX;

	cpu_base->next_timer = nullptr;
	for (int i = 0; i < HRTIMER_MAX_CLOCK_BASES; i++) {
		if (!(cpu_base->active_bases & (1U << i)))
			continue;
		struct hrtimer_clock_queue *base = &cpu_base->clock_base[i];
		struct timerqueue_node *next = timerqueue_getnext(&base->active);
		struct hrtimer *timer = container_of(next, struct hrtimer, node);
		ktime_t expires = hrtimer_get_expires(timer) - base->offset;
		if (expires < expires_next) {
			expires_next = expires;
			cpu_base->next_timer = timer;
		}
	}
	return expires_next < 0 ? 0 : expires_next;
}

void force_reprogram(struct hrtimer_cpu_record *cpu_base, bool skip_equal)
{
	if (!cpu_base->hres_active)
		return;
	ktime_t expires_next = earliest_expiry(cpu_base);
	if (skip_equal && expires_next == cpu_base->expires_next)
		return;
	cpu_base->expires_next = expires_next;
	if (cpu_base->hang_detected)
		return;
	tick_program_event(expires_next, 1);
}

// Programs this CPU's device when the new leftmost timer is earlier than
// what it is programmed for.
void reprogram_for(struct hrtimer *timer, struct hrtimer_clock_queue *base)
{
	struct hrtimer_cpu_record *cpu_base = this_cpu_record();
	ktime_t expires = hrtimer_get_expires(timer) - base->offset;

	WARN_ON_ONCE(hrtimer_get_expires(timer) < 0);
	// A remote CPU's device cannot be programmed from here, and the expiry
	// loop reprograms when it is done.
	if (base->cpu_base != cpu_base || cpu_base->in_hrtirq)
		return;
	if (expires < 0)
		expires = 0;
	if (expires >= cpu_base->expires_next)
		return;
	cpu_base->next_timer = timer;
	if (cpu_base->hang_detected)
		return;
	cpu_base->expires_next = expires;
	tick_program_event(expires, 1);
}

bool enqueue(struct hrtimer *timer, struct hrtimer_clock_queue *base)
{
	base->cpu_base->active_bases |= 1U << base->index;
	timer->state = HRTIMER_STATE_ENQUEUED;
	return timerqueue_add(&base->active, &timer->node);
}

void dequeue(struct hrtimer *timer, struct hrtimer_clock_queue *base, u8 newstate, bool reprogram)
{
	struct hrtimer_cpu_record *cpu_base = base->cpu_base;
	u8 state = timer->state;

	timer->state = newstate;
	if (!(state & HRTIMER_STATE_ENQUEUED))
		return;
	if (!timerqueue_del(&base->active, &timer->node))
		cpu_base->active_bases &= ~(1U << base->index);
	if (reprogram && timer == cpu_base->next_timer)
		force_reprogram(cpu_base, true);
}

// Removes a queued timer; with restart its state stays enqueued so that
// hrtimer_active never sees it inactive on its way back in.
int remove(struct hrtimer *timer, struct hrtimer_clock_queue *base, bool restart)
{
	if (!hrtimer_is_queued(timer))
		return 0;
	bool reprogram = base->cpu_base == this_cpu_record();
	dequeue(timer, base, restart ? timer->state : HRTIMER_STATE_INACTIVE, reprogram);
	return 1;
}

__no_lock_analysis struct hrtimer_clock_queue *lock_base(const struct hrtimer *timer, unsigned long *flags)
{
	for (;;) {
		struct hrtimer_clock_queue *base = READ_ONCE(timer->base);
		if (base != migration_base) {
			raw_spin_lock_irqsave(&base->cpu_base->lock, *flags);
			if (base == timer->base)
				return base;
			raw_spin_unlock_irqrestore(&base->cpu_base->lock, *flags);
		}
		cpu_relax();
	}
}

__no_lock_analysis void unlock_base(const struct hrtimer *timer, unsigned long *flags)
{
	raw_spin_unlock_irqrestore(&timer->base->cpu_base->lock, *flags);
}

bool callback_running(const struct hrtimer *timer)
{
	return timer->base->cpu_base->running == timer;
}

// A remote CPU in high-resolution mode cannot take a timer that would
// have to reprogram its device.
bool remote_refuses(const struct hrtimer *timer, const struct hrtimer_clock_queue *new_base)
{
	if (!new_base->cpu_base->hres_active)
		return false;
	return hrtimer_get_expires(timer) - new_base->offset <= new_base->cpu_base->expires_next;
}

__no_lock_analysis struct hrtimer_clock_queue *switch_base(struct hrtimer *timer, struct hrtimer_clock_queue *base,
                                        bool pinned)
{
	struct hrtimer_cpu_record *this_cpu_base = this_cpu_record();
	struct hrtimer_cpu_record *new_cpu_base = this_cpu_base;
	int index = base->index;

	if (!pinned && this_cpu_base->migration_enabled)
		new_cpu_base = hrtimer_cpu_of((unsigned int)sched_nohz_timer_target());
	for (;;) {
		struct hrtimer_clock_queue *new_base = &new_cpu_base->clock_base[index];
		if (base == new_base) {
			if (new_cpu_base != this_cpu_base && remote_refuses(timer, new_base)) {
				new_cpu_base = this_cpu_base;
				continue;
			}
			return new_base;
		}
		// A timer whose callback runs stays on its queue.
		if (callback_running(timer))
			return base;
		WRITE_ONCE(timer->base, migration_base);
		raw_spin_unlock(&base->cpu_base->lock);
		raw_spin_lock(&new_base->cpu_base->lock);
		if (new_cpu_base != this_cpu_base && remote_refuses(timer, new_base)) {
			raw_spin_unlock(&new_base->cpu_base->lock);
			raw_spin_lock(&base->cpu_base->lock);
			new_cpu_base = this_cpu_base;
			WRITE_ONCE(timer->base, base);
			continue;
		}
		WRITE_ONCE(timer->base, new_base);
		return new_base;
	}
}

void seq_barrier(seqcount_t *s)
{
	__atomic_store_n(&s->sequence, s->sequence + 1, __ATOMIC_RELAXED);
	smp_wmb();
	__atomic_store_n(&s->sequence, s->sequence + 1, __ATOMIC_RELAXED);
}

__no_lock_analysis void run_one(struct hrtimer_cpu_record *cpu_base, struct hrtimer_clock_queue *base,
             struct hrtimer *timer)
{
	cpu_base->running = timer;
	// Readers of hrtimer_active see the running mark before the dequeue.
	seq_barrier(&cpu_base->seq);
	dequeue(timer, base, HRTIMER_STATE_INACTIVE, false);
	enum hrtimer_restart (*fn)(struct hrtimer *) = timer->function;

	raw_spin_unlock(&cpu_base->lock);
	enum hrtimer_restart restart = fn(timer);
	raw_spin_lock(&cpu_base->lock);

	// The callback may have restarted the timer itself.
	if (restart != HRTIMER_NORESTART && !(timer->state & HRTIMER_STATE_ENQUEUED))
		enqueue(timer, base);
	seq_barrier(&cpu_base->seq);
	WARN_ON_ONCE(cpu_base->running != timer);
	cpu_base->running = nullptr;
}

void expire_queues(struct hrtimer_cpu_record *cpu_base, ktime_t now)
{
	unsigned int active = cpu_base->active_bases;

	for (int i = 0; i < HRTIMER_MAX_CLOCK_BASES; i++) {
		if (!(active & (1U << i)))
			continue;
		struct hrtimer_clock_queue *base = &cpu_base->clock_base[i];
		ktime_t basenow = now + base->offset;
		struct timerqueue_node *node;
		while ((node = timerqueue_getnext(&base->active))) {
			struct hrtimer *timer = container_of(node, struct hrtimer, node);
			if (basenow < hrtimer_get_softexpires(timer))
				break;
			run_one(cpu_base, base, timer);
		}
	}
}

void reprogram_local(void *unused)
{
	struct hrtimer_cpu_record *base = this_cpu_record();
	if (!base->hres_active)
		return;
	raw_spin_lock(&base->lock);
	update_offsets(base);
	force_reprogram(base, false);
	raw_spin_unlock(&base->lock);
}

void switch_to_high_res(void)
{
	struct hrtimer_cpu_record *base = this_cpu_record();

	if (tick_switch_to_oneshot(hrtimer_tick_interrupt)) {
		printk(KERN_WARNING "Could not switch to high resolution mode on CPU %d\n", base->cpu);
		return;
	}
	base->hres_active = 1;
	hrtimer_resolution = 1;
	tick_setup_sched_timer();
	reprogram_local(nullptr);
}

enum hrtimer_restart wake_callback(struct hrtimer *timer)
{
	struct hrtimer_wake_record *t = container_of(timer, struct hrtimer_wake_record, timer);
	struct task_struct *task = t->task;

	t->task = nullptr;
	if (task)
		wake_up_process(task);
	return HRTIMER_NORESTART;
}

void clock_set_notify_work(struct work_item *work)
{
	clock_set_notify();
}

DECLARE_WORK(hrtimer_work, clock_set_notify_work);

int __init highres_setup(char *str)
{
	return kstrtobool(str, &highres_enabled) == 0;
}

} // namespace

__setup("highres=", highres_setup);

extern "C" {

unsigned int hrtimer_resolution = TICK_NSEC;

void hrtimer_init(struct hrtimer *timer, int clock_id, enum hrtimer_mode mode)
{
	struct hrtimer_cpu_record *cpu_base = this_cpu_record();

	memset(timer, 0, sizeof(*timer));
	// A relative real-time timer does not follow clock changes.
	if (clock_id == CLOCK_REALTIME && (mode & HRTIMER_MODE_REL))
		clock_id = CLOCK_MONOTONIC;
	timer->base = &cpu_base->clock_base[queue_of_clock(clock_id)];
	timerqueue_init(&timer->node);
}

void hrtimer_init_on_stack(struct hrtimer *timer, int clock_id, enum hrtimer_mode mode)
{
	hrtimer_init(timer, clock_id, mode);
}

void destroy_hrtimer_on_stack(struct hrtimer *timer) {}

void hrtimer_start_range_ns(struct hrtimer *timer, ktime_t tim, u64 delta_ns,
                            enum hrtimer_mode mode)
{
	unsigned long flags;
	struct hrtimer_clock_queue *base = lock_base(timer, &flags);

	remove(timer, base, true);
	if (mode & HRTIMER_MODE_REL)
		tim = ktime_add_safe(tim, base->get_time());
	hrtimer_set_expires_range_ns(timer, tim, delta_ns);

	struct hrtimer_clock_queue *new_base = switch_base(timer, base, mode & HRTIMER_MODE_PINNED);
	if (enqueue(timer, new_base)) {
		if (!new_base->cpu_base->hres_active) {
			// The tick of a tickless CPU must look at the new timer.
			if (new_base->cpu_base->nohz_active)
				sched_wake_nohz_cpu((int)new_base->cpu_base->cpu);
		} else {
			reprogram_for(timer, new_base);
		}
	}
	unlock_base(timer, &flags);
}

int hrtimer_try_to_cancel(struct hrtimer *timer)
{
	unsigned long flags;
	int ret = -1;

	if (!hrtimer_active(timer))
		return 0;
	struct hrtimer_clock_queue *base = lock_base(timer, &flags);
	if (!callback_running(timer))
		ret = remove(timer, base, false);
	unlock_base(timer, &flags);
	return ret;
}

int hrtimer_cancel(struct hrtimer *timer)
{
	for (;;) {
		int ret = hrtimer_try_to_cancel(timer);
		if (ret >= 0)
			return ret;
		cpu_relax();
	}
}

u64 hrtimer_forward(struct hrtimer *timer, ktime_t now, ktime_t interval)
{
	u64 overruns = 1;
	ktime_t delta = now - hrtimer_get_expires(timer);

	if (delta < 0)
		return 0;
	if (WARN_ON(timer->state & HRTIMER_STATE_ENQUEUED))
		return 0;
	if (interval < (ktime_t)hrtimer_resolution)
		interval = hrtimer_resolution;
	if (delta >= interval) {
		overruns = (u64)(delta / interval);
		hrtimer_add_expires_ns(timer, (u64)interval * overruns);
		if (hrtimer_get_expires(timer) > now)
			return overruns;
		overruns++;
	}
	hrtimer_add_expires_ns(timer, (u64)interval);
	return overruns;
}

ktime_t __hrtimer_get_remaining(const struct hrtimer *timer)
{
	unsigned long flags;
	lock_base(timer, &flags);
	ktime_t rem = hrtimer_get_expires(timer) - timer->base->get_time();
	unlock_base(timer, &flags);
	return rem;
}

bool hrtimer_active(const struct hrtimer *timer)
{
	struct hrtimer_cpu_record *cpu_base;
	unsigned int seq;

	do {
		cpu_base = READ_ONCE(timer->base)->cpu_base;
		seq = read_seqcount_begin(&cpu_base->seq);
		if (timer->state != HRTIMER_STATE_INACTIVE || cpu_base->running == timer)
			return true;
	} while (read_seqcount_retry(&cpu_base->seq, seq) ||
	         cpu_base != READ_ONCE(timer->base)->cpu_base);
	return false;
}

void hrtimer_init_sleeper(struct hrtimer_wake_record *sl, struct task_struct *task)
{
	sl->timer.function = wake_callback;
	sl->task = task;
}

void hrtimer_tick_interrupt(struct clockevent_device *dev)
{
	struct hrtimer_cpu_record *cpu_base = this_cpu_record();
	int retries = 0;

	BUG_ON(!cpu_base->hres_active);
	cpu_base->nr_events++;
	dev->next_event = KTIME_MAX;

	raw_spin_lock(&cpu_base->lock);
	ktime_t entry_time = update_offsets(cpu_base);
	ktime_t now = entry_time;
	for (;;) {
		// No remote CPU queues a timer here while the loop runs.
		cpu_base->in_hrtirq = 1;
		cpu_base->expires_next = KTIME_MAX;
		expire_queues(cpu_base, now);
		ktime_t expires_next = earliest_expiry(cpu_base);
		cpu_base->expires_next = expires_next;
		cpu_base->in_hrtirq = 0;
		raw_spin_unlock(&cpu_base->lock);

		if (!tick_program_event(expires_next, 0)) {
			cpu_base->hang_detected = 0;
			return;
		}
		// The next expiry passed while the callbacks ran: go again.
		raw_spin_lock(&cpu_base->lock);
		now = update_offsets(cpu_base);
		cpu_base->nr_retries++;
		if (++retries >= 3)
			break;
	}

	// Give up for a while: pause as long as the interrupt took, at most
	// 100 ms, so that the system makes progress.
	cpu_base->nr_hangs++;
	cpu_base->hang_detected = 1;
	raw_spin_unlock(&cpu_base->lock);
	ktime_t delta = now - entry_time;
	if ((unsigned int)delta > cpu_base->max_hang_time)
		cpu_base->max_hang_time = (unsigned int)delta;
	ktime_t pause = delta > kMaxHangPause ? kMaxHangPause : delta;
	tick_program_event(now + pause, 1);
	static bool said;
	if (!said) {
		said = true;
		printk(KERN_WARNING "hrtimer: interrupt took %llu ns\n", (unsigned long long)delta);
	}
}

void hrtimer_tick_poll(void)
{
	struct hrtimer_cpu_record *cpu_base = this_cpu_record();

	if (cpu_base->hres_active)
		return;
	if (tick_check_oneshot_change(!highres_enabled)) {
		switch_to_high_res();
		return;
	}
	raw_spin_lock(&cpu_base->lock);
	ktime_t now = update_offsets(cpu_base);
	expire_queues(cpu_base, now);
	raw_spin_unlock(&cpu_base->lock);
}

u64 hrtimer_next_event_lowres(void)
{
	struct hrtimer_cpu_record *cpu_base = this_cpu_record();
	u64 expires = KTIME_MAX;
	unsigned long flags;

	raw_spin_lock_irqsave(&cpu_base->lock, flags);
	if (!cpu_base->hres_active)
		expires = (u64)earliest_expiry(cpu_base);
	raw_spin_unlock_irqrestore(&cpu_base->lock, flags);
	return expires;
}

void clock_set_notify(void)
{
	on_each_cpu(reprogram_local, nullptr, 1);
	timerfd_clock_was_set();
}

void clock_set_notify_later(void)
{
	schedule_work(&hrtimer_work);
}

void hrtimers_resume(void)
{
	WARN_ONCE(!irqs_disabled(), "hrtimers_resume() called with IRQs enabled!");
	reprogram_local(nullptr);
	clock_set_notify_later();
}

int hrtimer_cpu_prepare(unsigned int cpu)
{
	static struct lockdep_class_key lock_key;
	struct hrtimer_cpu_record *cpu_base = hrtimer_cpu_of(cpu);

	__raw_spin_lock_init(&cpu_base->lock, "hrtimer_bases.lock", &lock_key);
	cpu_base->seq.sequence = 0;
	for (int i = 0; i < HRTIMER_MAX_CLOCK_BASES; i++) {
		struct hrtimer_clock_queue *base = &cpu_base->clock_base[i];
		base->cpu_base = cpu_base;
		base->index = i;
		base->clockid = kQueueClock[i];
		base->get_time = kQueueTime[i];
		timerqueue_init_head(&base->active);
	}
	cpu_base->cpu = cpu;
	cpu_base->active_bases = 0;
	cpu_base->hres_active = 0;
	cpu_base->hang_detected = 0;
	cpu_base->next_timer = nullptr;
	cpu_base->expires_next = KTIME_MAX;
	return 0;
}

int hrtimer_cpu_dead(unsigned int scpu)
{
	BUG_ON(cpu_online(scpu));
	tick_cancel_sched_timer((int)scpu);

	local_irq_disable();
	struct hrtimer_cpu_record *old_base = hrtimer_cpu_of(scpu);
	struct hrtimer_cpu_record *new_base = this_cpu_record();
	raw_spin_lock(&new_base->lock);
	raw_spin_lock_nested(&old_base->lock, 1);
	for (int i = 0; i < HRTIMER_MAX_CLOCK_BASES; i++) {
		struct hrtimer_clock_queue *old_q = &old_base->clock_base[i];
		struct hrtimer_clock_queue *new_q = &new_base->clock_base[i];
		struct timerqueue_node *node;
		while ((node = timerqueue_getnext(&old_q->active))) {
			struct hrtimer *timer = container_of(node, struct hrtimer, node);
			BUG_ON(old_base->running == timer);
			dequeue(timer, old_q, HRTIMER_STATE_ENQUEUED, false);
			timer->base = new_q;
			enqueue(timer, new_q);
		}
	}
	raw_spin_unlock(&old_base->lock);
	raw_spin_unlock(&new_base->lock);
	// Expire what is already due on this CPU.
	if (new_base->hres_active && tick_device_of(smp_processor_id())->evtdev)
		hrtimer_tick_interrupt(tick_device_of(smp_processor_id())->evtdev);
	local_irq_enable();
	return 0;
}

void __init boot_cpu_timer_bases_setup(void)
{
	hrtimer_cpu_prepare(smp_processor_id());
}

}
