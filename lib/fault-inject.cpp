// Fault injection: the decision whether a call is to fail now, from the
// failure point's attribute record, and the boot-option parser its owners
// call. A task's own countdown ("fail-nth") takes precedence over the
// record.
#include <zorva/fault-inject.h>
#include <zorva/bug.h>
#include <zorva/printk.h>
#include <zorva/random.h>
#include <zorva/sched.h>
#include <zorva/sprintf.h>
#include <zorva/stacktrace.h>

namespace {

// In a task, not in an interrupt, a softirq or an NMI.
inline bool in_task_context() { return !(preempt_count() & (NMI_MASK | HARDIRQ_MASK | SOFTIRQ_OFFSET)); }

bool fail_task(const struct fault_attr *attr)
{
	return in_task_context() && current->make_it_fail;
}

bool require_is_default(const struct fault_attr *attr)
{
	return attr->require_start == 0 && attr->require_end == ~0UL;
}

// The call-stack filter: a return address in the reject range prevents the
// failure; one in the require range (or a require range left at its
// default) allows it.
bool fail_stacktrace(const struct fault_attr *attr)
{
	unsigned long depth = attr->stacktrace_depth;
	if (depth > FAULT_MAX_STACKTRACE_DEPTH)
		depth = FAULT_MAX_STACKTRACE_DEPTH;
	if (depth == 0)
		return require_is_default(attr);
	unsigned long entries[FAULT_MAX_STACKTRACE_DEPTH];
	struct trace_buffer trace = {0, (unsigned int)depth, entries, 1};
	save_stack_trace(&trace);
	bool found = require_is_default(attr);
	for (unsigned int n = 0; n < trace.nr_entries; n++) {
		if (attr->reject_start <= entries[n] && entries[n] < attr->reject_end)
			return false;
		if (attr->require_start <= entries[n] && entries[n] < attr->require_end)
			found = true;
	}
	return found;
}

void fail_dump(struct fault_attr *attr)
{
	if (attr->verbose > 0 && ___ratelimit(&attr->ratelimit_state, "fail_dump")) {
		printk(KERN_NOTICE "FAULT_INJECTION: forcing a failure.\n"
		                   "name %pd, interval %lu, probability %lu, space %d, times %d\n",
		       attr->dname, attr->interval, attr->probability, atomic_read(&attr->space),
		       atomic_read(&attr->times));
		if (attr->verbose > 1)
			dump_stack();
	}
}

bool fail_now(struct fault_attr *attr)
{
	fail_dump(attr);
	// One failure fewer left, unless unlimited or none are left.
	int times = atomic_read(&attr->times);
	while (times != -1 && times != 0) {
		int seen = atomic_cmpxchg(&attr->times, times, times - 1);
		if (seen == times)
			break;
		times = seen;
	}
	return true;
}

} // namespace

extern "C" {

bool should_fail(struct fault_attr *attr, long size)
{
	// A failure point whose owner keeps no record fails nothing.
	if (!attr)
		return false;
	if (in_task_context() && current->fail_nth) {
		if (--current->fail_nth == 0)
			return fail_now(attr);
		return false;
	}
	if (attr->probability == 0)
		return false;
	if (attr->task_filter && !fail_task(attr))
		return false;
	if (atomic_read(&attr->times) == 0)
		return false;
	if (atomic_read(&attr->space) > size) {
		atomic_sub((int)size, &attr->space);
		return false;
	}
	if (attr->interval > 1) {
		attr->count++;
		if (attr->count % attr->interval)
			return false;
	}
	if (attr->probability <= prandom_u32() % 100)
		return false;
	if (!fail_stacktrace(attr))
		return false;
	return fail_now(attr);
}

int setup_fault_attr(struct fault_attr *attr, char *str)
{
	unsigned long probability, interval;
	int times, space;
	if (sscanf(str, "%lu,%lu,%d,%d", &interval, &probability, &space, &times) < 4) {
		printk(KERN_WARNING "FAULT_INJECTION: failed to parse arguments\n");
		return 0;
	}
	attr->probability = probability;
	attr->interval = interval;
	atomic_set(&attr->times, times);
	atomic_set(&attr->space, space);
	return 1;
}

}
