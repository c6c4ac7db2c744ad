// The scheduler clock: nanoseconds since boot from the fastest registered
// counter, read lock-free through two latched copies of the conversion data
// so that any context may read it while it is updated. Until a counter is
// registered a jiffies-based counter stands in (and the clock reads 0 until
// then); an hrtimer re-bases the conversion before the counter can wrap.
#include <zorva/sched_clock.h>
#include <zorva/bug.h>
#include <zorva/clocksource.h>
#include <zorva/hrtimer.h>
#include <zorva/init.h>
#include <zorva/irqflags.h>
#include <zorva/jiffies.h>
#include <zorva/printk.h>
#include <zorva/start.h>
#include <asm/sysreg.h>

namespace {

struct clock_read_data {
	u64 epoch_ns;
	u64 epoch_cyc;
	u64 sched_clock_mask;
	u64 (*read_sched_clock)(void);
	u32 mult;
	u32 shift;
};

u64 jiffy_sched_clock_read(void)
{
	return (u64)(jiffies - INITIAL_JIFFIES);
}

// Copy (seq & 1) is the one readers use.
struct clock_data {
	seqcount_t seq;
	struct clock_read_data read_data[2];
	ktime_t wrap_kt;
	unsigned long rate;
	u64 (*actual_read_sched_clock)(void);
};

clock_data cd = {
	{0},
	{{0, 0, 0, jiffy_sched_clock_read, NSEC_PER_SEC / HZ, 0}, {}},
	0,
	0,
	jiffy_sched_clock_read,
};

struct hrtimer sched_clock_timer;

inline u64 cyc_to_ns(u64 cyc, u32 mult, u32 shift)
{
	return (cyc * mult) >> shift;
}

void latch_bump()
{
	smp_wmb();
	__atomic_store_n(&cd.seq.sequence, cd.seq.sequence + 1, __ATOMIC_RELAXED);
	smp_wmb();
}

// The spare copy first, then the live one, readers steered away from the
// copy being written.
void publish(const struct clock_read_data *rd)
{
	cd.read_data[1] = *rd;
	latch_bump();
	cd.read_data[0] = *rd;
	latch_bump();
}

void rebase()
{
	struct clock_read_data rd = cd.read_data[0];
	u64 cyc = cd.actual_read_sched_clock();
	rd.epoch_ns += cyc_to_ns((cyc - rd.epoch_cyc) & rd.sched_clock_mask, rd.mult, rd.shift);
	rd.epoch_cyc = cyc;
	publish(&rd);
}

enum hrtimer_restart wrap_poll(struct hrtimer *hrt)
{
	rebase();
	hrtimer_forward_now(hrt, cd.wrap_kt);
	return HRTIMER_RESTART;
}

u64 suspended_read(void)
{
	unsigned seq = __atomic_load_n(&cd.seq.sequence, __ATOMIC_ACQUIRE);
	return cd.read_data[seq & 1].epoch_cyc;
}

} // namespace

extern "C" {

unsigned long long sched_clock(void)
{
	unsigned seq;
	u64 res;

	do {
		seq = __atomic_load_n(&cd.seq.sequence, __ATOMIC_ACQUIRE);
		const struct clock_read_data *rd = &cd.read_data[seq & 1];
		u64 cyc = (rd->read_sched_clock() - rd->epoch_cyc) & rd->sched_clock_mask;
		res = rd->epoch_ns + cyc_to_ns(cyc, rd->mult, rd->shift);
		smp_rmb();
	} while (__atomic_load_n(&cd.seq.sequence, __ATOMIC_RELAXED) != seq);
	return res;
}

void sched_clock_register(u64 (*read)(void), int bits, unsigned long rate)
{
	u32 new_mult, new_shift;

	// The faster counter stays.
	if (cd.rate > rate)
		return;
	WARN_ON(!irqs_disabled());

	clocks_calc_mult_shift(&new_mult, &new_shift, (u32)rate, NSEC_PER_SEC, 3600);
	u64 new_mask = CLOCKSOURCE_MASK(bits);
	cd.rate = rate;
	u64 wrap = clocks_calc_max_nsecs(new_mult, new_shift, 0, new_mask, nullptr);
	cd.wrap_kt = (ktime_t)wrap;

	// Continue from the time the old counter reaches now.
	struct clock_read_data rd = cd.read_data[0];
	u64 new_epoch = read();
	u64 cyc = cd.actual_read_sched_clock();
	u64 ns = rd.epoch_ns + cyc_to_ns((cyc - rd.epoch_cyc) & rd.sched_clock_mask, rd.mult, rd.shift);
	cd.actual_read_sched_clock = read;

	rd.read_sched_clock = read;
	rd.sched_clock_mask = new_mask;
	rd.mult = new_mult;
	rd.shift = new_shift;
	rd.epoch_cyc = new_epoch;
	rd.epoch_ns = ns;
	publish(&rd);

	if (sched_clock_timer.function)
		hrtimer_start(&sched_clock_timer, cd.wrap_kt, HRTIMER_MODE_REL);

	unsigned long r = rate;
	char r_unit;
	if (r >= 4000000) {
		r /= 1000000;
		r_unit = 'M';
	} else if (r >= 1000) {
		r /= 1000;
		r_unit = 'k';
	} else {
		r_unit = ' ';
	}
	printk(KERN_INFO "sched_clock: %u bits at %lu%cHz, resolution %lluns, wraps every %lluns\n",
	       bits, r, r_unit, cyc_to_ns(1, new_mult, new_shift), wrap);
	printk(KERN_DEBUG "Registered %pF as sched_clock source\n", (void *)read);
}

void __init sched_clock_boot_setup(void)
{
	if (cd.actual_read_sched_clock == jiffy_sched_clock_read)
		sched_clock_register(jiffy_sched_clock_read, 64, HZ);
	rebase();
	hrtimer_init(&sched_clock_timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	sched_clock_timer.function = wrap_poll;
	hrtimer_start(&sched_clock_timer, cd.wrap_kt, HRTIMER_MODE_REL);
}

int sched_clock_suspend(void)
{
	struct clock_read_data *rd = &cd.read_data[0];
	rebase();
	hrtimer_cancel(&sched_clock_timer);
	rd->read_sched_clock = suspended_read;
	return 0;
}

void sched_clock_resume(void)
{
	struct clock_read_data *rd = &cd.read_data[0];
	rd->epoch_cyc = cd.actual_read_sched_clock();
	hrtimer_start(&sched_clock_timer, cd.wrap_kt, HRTIMER_MODE_REL);
	rd->read_sched_clock = cd.actual_read_sched_clock;
}

}
