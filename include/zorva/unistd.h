// The generic 64-bit system-call numbers: the slot of each call in the
// system-call table. Plain defines, so that assembly and the user programs of
// the tests can use them too. A number is added here when its call is
// connected to the table (arch/arm64/kernel/syscall.cpp).
#pragma once

#define __NR_io_setup 0
#define __NR_read 63
#define __NR_write 64
#define __NR_exit 93
#define __NR_nanosleep 101
#define __NR_sched_setparam 118
#define __NR_sched_setscheduler 119
#define __NR_sched_getscheduler 120
#define __NR_sched_getparam 121
#define __NR_sched_setaffinity 122
#define __NR_sched_getaffinity 123
#define __NR_sched_yield 124
#define __NR_sched_get_priority_max 125
#define __NR_sched_get_priority_min 126
#define __NR_sched_rr_get_interval 127
#define __NR_rt_sigreturn 139
#define __NR_reboot 142
#define __NR_gettimeofday 169
#define __NR_settimeofday 170
#define __NR_adjtimex 171
#define __NR_clone 220
#define __NR_execve 221
#define __NR_mmap 222
#define __NR_sched_setattr 274
#define __NR_sched_getattr 275
#define __NR_membarrier 283
#define __NR_statx 291
