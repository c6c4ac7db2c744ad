// What host unit tests may control and inspect of the service stand-ins
// (RCU, the scheduler, user copies, pages, the VFS helpers).
#pragma once
#include <cstddef>
#include <functional>
#include <string>
// CPUs and nodes, node allocation.
#include "host_shims.h"

// RCU: callbacks queued by call_rcu run only when a test ends a grace period.
size_t host_rcu_pending();
void host_rcu_barrier();

// Scheduler: the number of wake_up_process calls so far, and of requests
// that a run queue's running task reschedule.
unsigned long host_wakeups();
extern int host_resched_requests;
// Sleeping for I/O: hook runs in place of the other tasks (null: none);
// the number of sleeps so far.
void host_set_io_schedule_hook(void (*hook)());
long host_io_schedule_calls();

// User copies: after `bytes` more bytes every user copy faults; SIZE_MAX
// (the default) never faults.
void host_uaccess_fault_after(size_t bytes);
// Every user address from addr on faults; null turns it off.
void host_uaccess_fault_from(const void *addr);

// Pages: give the page that holds `addr` a physical address of its own
// (by default a page's physical address is its host address).
void host_page_set_phys(const void *addr, unsigned long long phys);
void host_page_reset();

// Capabilities: whether capable() passes (it does by default).
void host_capable_set(bool capable);

// Rate limiter: the number of ___ratelimit calls so far.
unsigned long host_ratelimit_calls();

// Busy-wait delays: microseconds asked for so far (none are spent).
unsigned long long host_udelay_total();
// Runs `hook` in every microsecond delay (none: clears it).
void host_set_udelay_hook(std::function<void()> hook);
// Cache maintenance: cleans to the point of coherency asked for so far.
unsigned long host_poc_cleans();

// Path names and sequential files as the stand-ins see them.
struct path {
	const char *host_name;
};

struct seq_file {
	std::string out;
	size_t capacity;
};
