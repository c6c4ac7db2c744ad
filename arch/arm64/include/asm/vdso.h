// The vDSO's page list and its special mappings.
#pragma once
#include <zorva/compiler.h>
#include <zorva/types.h>

// The data page's layout, as the vDSO code reads it (little endian).
// Readers retry while tb_seq_count is odd or has changed; with use_syscall
// set the clock source cannot be read from user mode and the clock fields
// are not kept.
struct vdso_data {
	u64 cs_cycle_last;     // counter value at the last update
	u64 raw_time_sec;
	u64 raw_time_nsec;     // << cs_shift
	u64 xtime_clock_sec;   // wall clock
	u64 xtime_clock_nsec;  // << cs_shift
	u64 xtime_coarse_sec;
	u64 xtime_coarse_nsec;
	u64 wtm_clock_sec;     // wall to monotonic
	u64 wtm_clock_nsec;
	u32 tb_seq_count;
	u32 cs_mono_mult;
	u32 cs_shift;
	u32 cs_raw_mult;
	u32 tz_minuteswest;
	u32 tz_dsttime;
	u32 use_syscall;
};
static_assert(__builtin_offsetof(struct vdso_data, tb_seq_count) == 0x48);
static_assert(__builtin_offsetof(struct vdso_data, use_syscall) == 0x60);

struct page;

// A mapping of kernel pages into user processes, named for /proc.
struct vm_special_mapping {
	const char *name;
	struct page **pages;
};

__BEGIN_C
extern struct vm_special_mapping vdso_spec[2];
// The data page (a whole page, mapped read-only into every process).
extern u8 vdso_data_store[];
int arm64_vdso_setup_image(const char *start, const char *end);
int arm64_vdso_setup(void);
struct timekeeper_record;
// The user-visible time data: the clocks after every timekeeper update,
// and the time zone when it is set.
void arm64_vdso_update_time(const struct timekeeper_record *tk);
void arm64_vdso_update_timezone(void);
__END_C
