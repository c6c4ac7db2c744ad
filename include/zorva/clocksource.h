// Clock sources: free-running counters the timekeeping core reads to measure
// time, registered by their drivers with a frequency and a rating; and the
// timer drivers the architecture's time set-up probes.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>

struct module;
struct dt_node;

struct clocksource {
	u64 (*read)(struct clocksource *cs);
	u64 mask;          // valid counter bits
	u32 mult;          // ns = (cycles * mult) >> shift
	u32 shift;
	u64 max_idle_ns;   // longest time without a read
	u32 maxadj;        // largest change NTP may make to mult (11%)
	u8 vdso_direct;    // user-visible time functions may read the counter
	u64 max_cycles;    // largest delta that converts without overflow
	const char *name;
	struct list_head list;
	int rating;
	int (*enable)(struct clocksource *cs);
	void (*disable)(struct clocksource *cs);
	unsigned long flags;
	void (*suspend)(struct clocksource *cs);
	void (*resume)(struct clocksource *cs);
	void (*mark_unstable)(struct clocksource *cs);
	void (*tick_stable)(struct clocksource *cs);
	struct module *owner;
};

#define CLOCK_SOURCE_IS_CONTINUOUS 0x01
#define CLOCK_SOURCE_VALID_FOR_HRES 0x20
#define CLOCK_SOURCE_UNSTABLE 0x40
#define CLOCK_SOURCE_SUSPEND_NONSTOP 0x80

#define CLOCKSOURCE_MASK(bits) ((u64)((bits) < 64 ? ((1ULL << (bits)) - 1) : ~0ULL))

// Longest names compared when a clock source is chosen by name.
#define CS_NAME_LEN 32

__BEGIN_C
// Registers a counter running at freq * scale Hz (scale 1: Hz, 1000: kHz);
// a frequency of 0 keeps the record's own mult and shift. Returns 0.
int __clocksource_register_scale(struct clocksource *cs, u32 scale, u32 freq);
void __clocksource_update_freq_scale(struct clocksource *cs, u32 scale, u32 freq);
// 0, or -EBUSY when it is current and nothing can replace it.
int clocksource_unregister(struct clocksource *cs);
void clocksource_change_rating(struct clocksource *cs, int rating);
// The mult/shift pair converting `from` Hz to `to` Hz over maxsec seconds
// without overflowing 64 bits.
void clocks_calc_mult_shift(u32 *mult, u32 *shift, u32 from, u32 to, u32 maxsec);
// The longest time in ns the counter may go unread; *max_cycles (if given)
// receives the largest convertible cycle delta.
u64 clocks_calc_max_nsecs(u32 mult, u32 shift, u32 maxadj, u64 mask, u64 *max_cycles);
// A jiffies clock source scaled to a counter's true rate, "refined-jiffies".
int refined_jiffies_register(long cycles_per_second);
// This system has no clock-source watchdog: nothing to touch.
void clocksource_watchdog_touch_hook(void);

// The clock-source sysfs attributes (clocksource0): read into buf (a
// page), or parse a written name; byte counts or a negative error.
ssize_t current_clocksource_show(char *buf);
ssize_t current_clocksource_store(const char *buf, size_t count);
ssize_t available_clocksource_show(char *buf);
ssize_t unbind_clocksource_store(const char *buf, size_t count);
// Copies a written clock-source name (1 to 31 bytes, one trailing newline
// dropped) into dst (CS_NAME_LEN bytes): its length or -EINVAL.
ssize_t clocksource_name_parse(const char *buf, size_t count, char *dst);

// A clock source over one memory-mapped counter register: the register,
// its name, rate in Hz, rating, width (16 to 64 bits) and one of the
// readers below. 0, -EINVAL for a bad width, -ENOMEM.
int clocksource_mmio_setup(void *base, const char *name, unsigned long hz, int rating,
                           unsigned int bits, u64 (*read)(struct clocksource *cs));
// Readers of 32- and 16-bit counters counting up or down (a down counter
// reads as its complement, so the clock source always counts up).
u64 clocksource_mmio_readl_up(struct clocksource *cs);
u64 clocksource_mmio_readl_down(struct clocksource *cs);
u64 clocksource_mmio_readw_up(struct clocksource *cs);
u64 clocksource_mmio_readw_down(struct clocksource *cs);

// Registers the clock providers the device tree describes (null: all).
void of_clk_init(const void *matches);
// Probes every timer driver that matches a device-tree node (and the ACPI
// timer table).
void timer_probe(void);
// The high-resolution broadcast tick for CPUs whose timer stops when idle.
void tick_setup_hrtimer_broadcast(void);
__END_C

static inline int clocksource_register_hz(struct clocksource *cs, u32 hz)
{
	return __clocksource_register_scale(cs, 1, hz);
}

static inline int clocksource_register_khz(struct clocksource *cs, u32 khz)
{
	return __clocksource_register_scale(cs, 1000, khz);
}
