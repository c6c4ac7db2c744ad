// CPU time accounting: the per-CPU time counters behind /proc/stat, the
// charging of user, system, interrupt, guest and idle time to tasks and
// CPUs (one tick per sample, or measured at every user/kernel transition on
// CPUs whose tick may stop), and the readers of a task's times.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;
struct prev_cputime;

// Indexes of the per-CPU counters (also the CPU-accounting controller's).
enum cpu_time_index {
	CPUTIME_USER,
	CPUTIME_NICE,
	CPUTIME_SYSTEM,
	CPUTIME_SOFTIRQ,
	CPUTIME_IRQ,
	CPUTIME_IDLE,
	CPUTIME_IOWAIT,
	CPUTIME_STEAL,
	CPUTIME_GUEST,
	CPUTIME_GUEST_NICE,
	NR_CPU_TIME_COUNTERS,
};

// Nanoseconds per counter, for one CPU.
struct cpu_time_counters {
	u64 ns[NR_CPU_TIME_COUNTERS];
};

__BEGIN_C
// One CPU's counters.
struct cpu_time_counters *cpu_time_counters_of(int cpu);

// Charging (interrupts disabled).
void cputime_charge_user(struct task_struct *p, u64 ns);
void cputime_charge_guest(struct task_struct *p, u64 ns);
void cputime_charge_system(struct task_struct *p, int hardirq_offset, u64 ns);
void cputime_charge_system_index(struct task_struct *p, u64 ns, enum cpu_time_index index);
void cputime_charge_idle(u64 ns);
void cputime_tick_sample(struct task_struct *p, int user_tick);
void cputime_charge_idle_ticks(unsigned long ticks);

// Virtual-time accounting at transitions.
void vtime_enter_user(struct task_struct *t);
void vtime_leave_user(struct task_struct *t);
void vtime_guest_enter(struct task_struct *t);
void vtime_guest_exit(struct task_struct *t);
void vtime_charge_system(struct task_struct *t);
void vtime_charge_idle(struct task_struct *t);
void vtime_switch_task(struct task_struct *prev);
void vtime_start_idle(struct task_struct *t, int cpu);

// Reading.
void task_cputime_read(struct task_struct *t, u64 *utime, u64 *stime);
u64 task_guest_time(struct task_struct *t);
void task_cputime_adjusted(struct task_struct *p, u64 *ut, u64 *st);
// The monotonic user/system split of a precise run time (rtime) by the
// sampled times, against the last split handed out.
void cputime_adjust(u64 utime, u64 stime, u64 rtime, struct prev_cputime *prev, u64 *ut, u64 *st);
// stime * rtime / total with 32-bit multiplies and a 64-by-32 division,
// giving up precision as needed.
u64 cputime_scale_stime(u64 stime, u64 rtime, u64 total);
__END_C
