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
#define __NR_sched_yield 124
#define __NR_rt_sigreturn 139
#define __NR_reboot 142
#define __NR_gettimeofday 169
#define __NR_settimeofday 170
#define __NR_adjtimex 171
#define __NR_clone 220
#define __NR_execve 221
#define __NR_mmap 222
#define __NR_statx 291
