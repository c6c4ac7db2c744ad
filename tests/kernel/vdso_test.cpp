// The vDSO data page in the running kernel: after a tick the page holds
// the counter-based clock (the architected counter is readable from user
// mode), and the time a user-mode reader computes from it as the vDSO does
// agrees with the kernel's own clocks; the time zone follows sys_tz.
#include "ktest.h"
#include <zorva/jiffies.h>
#include <zorva/ktime.h>
#include <zorva/time64.h>
#include <zorva/timekeeping.h>
#include "../../kernel/time/timekeeping_internal.h"
#include <asm/arch_timer.h>
#include <asm/processor.h>
#include <asm/vdso.h>

namespace {

constexpr s64 kNsPerSec = 1000000000;

// A consistent copy of the page, as a reader takes it.
struct vdso_data snapshot()
{
	const volatile struct vdso_data *vd = (const volatile struct vdso_data *)vdso_data_store;
	struct vdso_data copy;
	for (;;) {
		u32 seq = vd->tb_seq_count;
		if (seq & 1)
			continue;
		__atomic_thread_fence(__ATOMIC_ACQUIRE);
		copy = *(const struct vdso_data *)vd;
		__atomic_thread_fence(__ATOMIC_ACQUIRE);
		if (vd->tb_seq_count == seq)
			return copy;
	}
}

// Nanoseconds of the clock a reader derives from (sec, shifted nsec).
s64 reader_ns(const struct vdso_data &d, u64 sec, u64 shifted_nsec, u32 mult, u64 now)
{
	u64 ns = ((now - d.cs_cycle_last) * mult + shifted_nsec) >> d.cs_shift;
	return (s64)sec * kNsPerSec + (s64)ns;
}

int done_booting(void *) { return clocksource_done_booting(); }

} // namespace

static void data_page_tracks_the_clocks(struct ktest *t)
{
	// While jiffies are the clock source, user mode must ask the kernel.
	struct vdso_data d = snapshot();
	KT_EXPECT_EQ(t, d.use_syscall, 1);

	// The counter becomes the clock source (in a thread: the switch waits
	// for the other CPUs to stop); a tick then updates the page with it.
	KT_EXPECT_EQ(t, ktest_run_in_thread(done_booting, nullptr), 0);
	unsigned long j = jiffies;
	while (jiffies - j < 2)
		wfi();

	d = snapshot();
	KT_EXPECT_EQ(t, d.tb_seq_count & 1, 0);
	KT_EXPECT(t, d.tb_seq_count >= 2);
	KT_EXPECT_EQ(t, d.use_syscall, 0);
	KT_EXPECT(t, d.cs_mono_mult != 0 && d.cs_raw_mult != 0 && d.cs_shift != 0);

	u64 now = arch_counter_read_cntvct();
	KT_EXPECT(t, d.cs_cycle_last <= now);
	s64 wall = reader_ns(d, d.xtime_clock_sec, d.xtime_clock_nsec, d.cs_mono_mult, now);
	s64 raw = reader_ns(d, d.raw_time_sec, d.raw_time_nsec, d.cs_raw_mult, now);
	s64 mono = wall + (s64)d.wtm_clock_sec * kNsPerSec + (s64)d.wtm_clock_nsec;
	s64 kernel_wall = ktime_get_real();
	s64 kernel_mono = ktime_get();
	s64 kernel_raw = ktime_get_raw();
	// The kernel's reads come after the counter read above (a stalled host
	// may stretch that).
	KT_EXPECT(t, kernel_wall - wall >= 0 && kernel_wall - wall < kNsPerSec);
	KT_EXPECT(t, kernel_mono - mono >= 0 && kernel_mono - mono < kNsPerSec);
	KT_EXPECT(t, kernel_raw - raw >= 0 && kernel_raw - raw < kNsPerSec);
	// The coarse time is the wall time of the last update.
	s64 coarse = (s64)d.xtime_coarse_sec * kNsPerSec + (s64)d.xtime_coarse_nsec;
	KT_EXPECT_EQ(t, coarse, (s64)d.xtime_clock_sec * kNsPerSec + (s64)(d.xtime_clock_nsec >> d.cs_shift));
}

static void time_zone_follows_sys_tz(struct ktest *t)
{
	struct kernel_timezone saved = sys_tz;
	sys_tz.tz_minuteswest = -90;
	sys_tz.tz_dsttime = 3;
	arm64_vdso_update_timezone();
	struct vdso_data d = snapshot();
	KT_EXPECT_EQ(t, (s32)d.tz_minuteswest, -90);
	KT_EXPECT_EQ(t, d.tz_dsttime, 3);
	sys_tz = saved;
	arm64_vdso_update_timezone();
}

KTEST_SUITE(vdso, "vdso",
	KTEST_CASE(data_page_tracks_the_clocks),
	KTEST_CASE(time_zone_follows_sys_tz));
