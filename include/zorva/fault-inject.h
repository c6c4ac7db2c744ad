// Fault injection: failing chosen calls on purpose (by probability,
// interval, count, size allowance, task and call-stack filters) to
// exercise error paths. Each owner of a failure point keeps one attribute
// record, set from its boot option.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/atomic.h>
#include <zorva/ratelimit.h>

struct dentry;

struct fault_attr {
	unsigned long probability; // percent; 0 disables the record
	unsigned long interval;    // only every interval-th eligible call may fail
	atomic_t times;            // failures left; -1: unlimited
	atomic_t space;            // size allowance used up before failures start
	unsigned long verbose;     // 0 silent, 1 message, 2 message and stack
	bool task_filter;          // only tasks marked make-it-fail
	unsigned long stacktrace_depth;
	unsigned long require_start, require_end; // a return address must lie here
	unsigned long reject_start, reject_end;   // no return address may lie here
	unsigned long count;       // calls counted for the interval
	struct ratelimit_state ratelimit_state;
	struct dentry *dname;
};

#define FAULT_MAX_STACKTRACE_DEPTH 32

#define FAULT_ATTR_INITIALIZER(name)                                           \
	{                                                                          \
		.probability = 0, .interval = 1, .times = ATOMIC_INIT(1),              \
		.space = ATOMIC_INIT(0), .verbose = 2, .task_filter = false,           \
		.stacktrace_depth = FAULT_MAX_STACKTRACE_DEPTH, .require_start = 0,    \
		.require_end = ~0UL, .reject_start = 0, .reject_end = 0, .count = 0,   \
		.ratelimit_state = RATELIMIT_STATE_INIT((name).ratelimit_state, 0, 10), \
		.dname = nullptr,                                                      \
	}
#define DECLARE_FAULT_ATTR(name) struct fault_attr name = FAULT_ATTR_INITIALIZER(name)

__BEGIN_C
// Whether this call of size `size` is to fail.
bool should_fail(struct fault_attr *attr, long size);
// Parses "interval,probability,space,times" into attr: 1 when parsed, else
// 0 (with a warning).
int setup_fault_attr(struct fault_attr *attr, char *str);
__END_C
