// Signals as user programs see them: numbers, codes and the 128-byte signal
// information record, and the services that force a signal on a task.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define SIGILL 4
#define SIGTRAP 5
#define SIGBUS 7
#define SIGFPE 8
#define SIGKILL 9
#define SIGSEGV 11

// si_code values per signal.
#define ILL_ILLOPC 1
#define TRAP_BRKPT 1
#define TRAP_TRACE 2
#define TRAP_HWBKPT 4
#define SEGV_MAPERR 1
#define SEGV_ACCERR 2
#define FPE_INTDIV 1
#define FPE_FLTDIV 3
#define FPE_FLTOVF 4
#define FPE_FLTUND 5
#define FPE_FLTRES 6
#define FPE_FLTINV 7
#define BUS_ADRALN 1
#define BUS_ADRERR 2
#define BUS_MCEERR_AR 4

#define SI_MAX_SIZE 128

struct siginfo {
	int si_signo;
	int si_errno;
	int si_code;
	int __pad0;
	union {
		int __pad[(SI_MAX_SIZE - 16) / sizeof(int)];
		// SIGILL, SIGFPE, SIGSEGV, SIGBUS, SIGTRAP
		struct {
			void *si_addr;
			short si_addr_lsb;
		} fault;
	} fields;
};
static_assert(sizeof(struct siginfo) == SI_MAX_SIZE);

#define si_addr fields.fault.si_addr
#define si_addr_lsb fields.fault.si_addr_lsb

struct task_struct;

__BEGIN_C
// Queues the signal on the task even when it is blocked or ignored.
int signal_force_info(int sig, struct siginfo *info, struct task_struct *task);
void force_sig(int sig, struct task_struct *task);
// True when the task would not catch the signal (default action or ignored).
bool signal_unhandled(struct task_struct *task, int sig);
// Whether fatal user faults and unexpected exceptions are reported in the log
// (the "exception-trace" setting).
extern int show_unhandled_signals;
__END_C

__BEGIN_C
void signals_boot_setup(void);
__END_C
