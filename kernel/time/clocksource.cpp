// Clock sources: the conversion factors and safety limits of a registered
// counter, the list of counters ordered by rating, the choice of the best
// one (or the one named by the administrator) and the switch of the
// timekeeping core to it, unbinding, the boot options naming a preferred
// counter, and the sysfs attribute handlers. This build has no clock-source
// watchdog: no counter is cross-checked or marked unstable.
#include <zorva/clocksource.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/kernel.h>
#include <zorva/sprintf.h>
#include <zorva/mutex.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <asm/memory.h>
#include "timekeeping_internal.h"
#include "tick_internal.h"

namespace {

LIST_HEAD(clocksource_list);
DEFINE_MUTEX(clocksource_mutex);
struct clocksource *curr_clocksource;
bool finished_booting;
char override_name[CS_NAME_LEN];

// Conversion ranges are cut to ten minutes for wide counters, so that the
// factors stay precise.
constexpr u64 kMaxConversionSecs = 600;

u32 max_adjustment(const struct clocksource *cs)
{
	return (u32)((u64)cs->mult * 11 / 100);
}

bool on_list(const struct clocksource *cs)
{
	const struct clocksource *pos;
	list_for_each_entry(pos, &clocksource_list, list) {
		if (pos == cs)
			return true;
	}
	return false;
}

// After every entry of equal or higher rating.
void enqueue(struct clocksource *cs)
{
	struct list_head *entry = &clocksource_list;
	struct clocksource *pos;
	list_for_each_entry(pos, &clocksource_list, list) {
		if (pos->rating < cs->rating)
			break;
		entry = &pos->list;
	}
	list_add(&cs->list, entry);
}

struct clocksource *find_best(bool oneshot, bool skip_current)
{
	struct clocksource *cs;
	if (!finished_booting || list_empty(&clocksource_list))
		return nullptr;
	list_for_each_entry(cs, &clocksource_list, list) {
		if (skip_current && cs == curr_clocksource)
			continue;
		if (oneshot && !(cs->flags & CLOCK_SOURCE_VALID_FOR_HRES))
			continue;
		return cs;
	}
	return nullptr;
}

// Caller holds clocksource_mutex.
void select_locked(bool skip_current)
{
	bool oneshot = tick_oneshot_mode_active();
	struct clocksource *best = find_best(oneshot, skip_current);
	struct clocksource *cs;

	if (!best)
		return;
	list_for_each_entry(cs, &clocksource_list, list) {
		if (skip_current && cs == curr_clocksource)
			continue;
		if (strcmp(cs->name, override_name) != 0)
			continue;
		if (!(cs->flags & CLOCK_SOURCE_VALID_FOR_HRES) && oneshot) {
			if (cs->flags & CLOCK_SOURCE_UNSTABLE) {
				printk(KERN_WARNING "clocksource: Override clocksource %s is unstable and not "
				       "HRT compatible - cannot switch while in HRT/NOHZ mode\n", cs->name);
				override_name[0] = 0;
			} else {
				printk(KERN_INFO "clocksource: Override clocksource %s is not currently HRT "
				       "compatible - deferring\n", cs->name);
			}
		} else {
			best = cs;
		}
		break;
	}
	if (curr_clocksource != best && timekeeping_switch_clocksource(best) == 0) {
		printk(KERN_INFO "clocksource: Switched to clocksource %s\n", best->name);
		curr_clocksource = best;
	}
}

// Caller holds clocksource_mutex.
int unbind_locked(struct clocksource *cs)
{
	if (cs == curr_clocksource) {
		select_locked(true);
		if (curr_clocksource == cs)
			return -EBUSY;
	}
	list_del_init(&cs->list);
	return 0;
}

int __init boot_override_clocksource(char *str)
{
	mutex_lock(&clocksource_mutex);
	if (str)
		strlcpy(override_name, str, sizeof(override_name));
	mutex_unlock(&clocksource_mutex);
	return 1;
}

int __init boot_override_clock(char *str)
{
	if (!strcmp(str, "pmtmr")) {
		printk(KERN_WARNING "clocksource: clock=pmtmr is deprecated - use clocksource=acpi_pm\n");
		return boot_override_clocksource((char *)"acpi_pm");
	}
	printk(KERN_WARNING "clocksource: clock= boot option is deprecated - use clocksource=xyz\n");
	return boot_override_clocksource(str);
}

} // namespace

__setup("clocksource=", boot_override_clocksource);
__setup("clock=", boot_override_clock);

extern "C" {

void clocks_calc_mult_shift(u32 *mult, u32 *shift, u32 from, u32 to, u32 maxsec)
{
	u32 acc = 32;
	u64 tmp = ((u64)maxsec * from) >> 32;
	while (tmp) {
		tmp >>= 1;
		acc--;
	}
	u32 sft;
	for (sft = 32; sft > 0; sft--) {
		tmp = (((u64)to << sft) + from / 2) / from;
		if ((tmp >> acc) == 0)
			break;
	}
	*mult = (u32)tmp;
	*shift = sft;
}

u64 clocks_calc_max_nsecs(u32 mult, u32 shift, u32 maxadj, u64 mask, u64 *max_cyc)
{
	u64 max_cycles = U64_MAX / (u32)(mult + maxadj);
	if (max_cycles > mask)
		max_cycles = mask;
	u64 max_nsecs = (max_cycles * (u32)(mult - maxadj)) >> shift;
	if (max_cyc)
		*max_cyc = max_cycles;
	return max_nsecs >> 1;
}

void __clocksource_update_freq_scale(struct clocksource *cs, u32 scale, u32 freq)
{
	if (freq) {
		u64 sec = cs->mask / freq / scale;
		if (!sec)
			sec = 1;
		else if (sec > kMaxConversionSecs && cs->mask > UINT_MAX)
			sec = kMaxConversionSecs;
		clocks_calc_mult_shift(&cs->mult, &cs->shift, freq, NSEC_PER_SEC / scale,
		                       (u32)(sec * scale));
	}
	cs->maxadj = max_adjustment(cs);
	// NTP must be able to move mult by 11% either way without wrapping.
	while (freq && (cs->mult + cs->maxadj < cs->mult || cs->mult - cs->maxadj > cs->mult)) {
		cs->mult >>= 1;
		cs->shift--;
		cs->maxadj = max_adjustment(cs);
	}
	WARN_ONCE(cs->mult + cs->maxadj < cs->mult,
	          "timekeeping: Clocksource %s might overflow on 11%% adjustment\n", cs->name);
	cs->max_idle_ns = clocks_calc_max_nsecs(cs->mult, cs->shift, cs->maxadj, cs->mask,
	                                        &cs->max_cycles);
	printk(KERN_INFO "clocksource: %s: mask: 0x%llx max_cycles: 0x%llx, max_idle_ns: %lld ns\n",
	       cs->name, cs->mask, cs->max_cycles, (long long)cs->max_idle_ns);
}

int __clocksource_register_scale(struct clocksource *cs, u32 scale, u32 freq)
{
	__clocksource_update_freq_scale(cs, scale, freq);
	mutex_lock(&clocksource_mutex);
	enqueue(cs);
	// Without a watchdog a continuous counter is trusted at once.
	if (cs->flags & CLOCK_SOURCE_IS_CONTINUOUS)
		cs->flags |= CLOCK_SOURCE_VALID_FOR_HRES;
	select_locked(false);
	mutex_unlock(&clocksource_mutex);
	return 0;
}

int clocksource_unregister(struct clocksource *cs)
{
	int ret = 0;
	mutex_lock(&clocksource_mutex);
	if (on_list(cs))
		ret = unbind_locked(cs);
	mutex_unlock(&clocksource_mutex);
	return ret;
}

void clocksource_change_rating(struct clocksource *cs, int rating)
{
	mutex_lock(&clocksource_mutex);
	if (on_list(cs))
		list_del(&cs->list);
	cs->rating = rating;
	enqueue(cs);
	select_locked(false);
	mutex_unlock(&clocksource_mutex);
}

void clocksource_watchdog_touch_hook(void) {}

void clocksource_suspend_all(void)
{
	struct clocksource *cs;
	list_for_each_entry_reverse(cs, &clocksource_list, list) {
		if (cs->suspend)
			cs->suspend(cs);
	}
}

void clocksource_resume_all(void)
{
	struct clocksource *cs;
	list_for_each_entry(cs, &clocksource_list, list) {
		if (cs->resume)
			cs->resume(cs);
	}
}

int clocksource_done_booting(void)
{
	mutex_lock(&clocksource_mutex);
	curr_clocksource = clocksource_default_clock();
	finished_booting = true;
	select_locked(false);
	mutex_unlock(&clocksource_mutex);
	return 0;
}

ssize_t clocksource_name_parse(const char *buf, size_t count, char *dst)
{
	if (!count || count >= CS_NAME_LEN)
		return -EINVAL;
	if (buf[count - 1] == '\n')
		count--;
	memcpy(dst, buf, count);
	dst[count] = 0;
	return (ssize_t)count;
}

ssize_t current_clocksource_show(char *buf)
{
	mutex_lock(&clocksource_mutex);
	ssize_t n = snprintf(buf, PAGE_SIZE, "%s\n", curr_clocksource ? curr_clocksource->name : "");
	mutex_unlock(&clocksource_mutex);
	return n;
}

ssize_t current_clocksource_store(const char *buf, size_t count)
{
	mutex_lock(&clocksource_mutex);
	ssize_t ret = clocksource_name_parse(buf, count, override_name);
	if (ret >= 0)
		select_locked(false);
	mutex_unlock(&clocksource_mutex);
	return ret < 0 ? ret : (ssize_t)count;
}

ssize_t available_clocksource_show(char *buf)
{
	struct clocksource *cs;
	size_t n = 0;
	bool oneshot = tick_oneshot_mode_active();

	mutex_lock(&clocksource_mutex);
	list_for_each_entry(cs, &clocksource_list, list) {
		if (oneshot && !(cs->flags & CLOCK_SOURCE_VALID_FOR_HRES))
			continue;
		if (n < PAGE_SIZE)
			n += (size_t)snprintf(buf + n, PAGE_SIZE - n, "%s ", cs->name);
	}
	mutex_unlock(&clocksource_mutex);
	if (n < PAGE_SIZE)
		n += (size_t)snprintf(buf + n, PAGE_SIZE - n, "\n");
	return (ssize_t)(n < PAGE_SIZE ? n : PAGE_SIZE - 1);
}

ssize_t unbind_clocksource_store(const char *buf, size_t count)
{
	char name[CS_NAME_LEN];
	ssize_t ret = clocksource_name_parse(buf, count, name);
	if (ret < 0)
		return ret;

	ret = -ENODEV;
	mutex_lock(&clocksource_mutex);
	struct clocksource *cs;
	list_for_each_entry(cs, &clocksource_list, list) {
		if (strcmp(cs->name, name))
			continue;
		ret = unbind_locked(cs);
		break;
	}
	mutex_unlock(&clocksource_mutex);
	return ret ? ret : (ssize_t)count;
}

}
