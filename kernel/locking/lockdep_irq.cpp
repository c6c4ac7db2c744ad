// The lock validator's interrupt-state tracking: each task's view of hard
// and soft interrupts (enabled or masked, inside a handler or not), the
// usage bits of every class (taken inside an interrupt, or held with that
// interrupt enabled), and the reports of usage that could deadlock against
// an interrupt: one class used both ways (inconsistent state), or a
// dependency path between a class used inside an interrupt and one held
// with it enabled (irq inversion, bad interrupt dependency). Also the checks
// on freed memory, on exit and on the way back to user space.
#include "lockdep_internals.h"
#include <zorva/debug_locks.h>
#include <zorva/sched.h>
#include <zorva/start.h>
#include <zorva/printk.h>
#include <zorva/rcupdate.h>
#include <zorva/bug.h>
#include <zorva/irqflags.h>

// The flag of the start function that says interrupts are still masked on
// purpose; the check's text names it as the validator knows it.
#define early_boot_irqs_disabled boot_irqs_off

namespace lockdep {

const char *const usage_names[LOCK_USAGE_STATES] = {
	"IN-HARDIRQ-W", "IN-HARDIRQ-R", "HARDIRQ-ON-W", "HARDIRQ-ON-R",
	"IN-SOFTIRQ-W", "IN-SOFTIRQ-R", "SOFTIRQ-ON-W", "SOFTIRQ-ON-R",
	"INITIAL USE",
};

namespace {

// "HARDIRQ" or "SOFTIRQ", with "-READ" for the read form.
const char *state_name(unsigned int bit)
{
	static const char *const names[] = {"HARDIRQ", "SOFTIRQ"};
	static const char *const rnames[] = {"HARDIRQ-READ", "SOFTIRQ-READ"};
	return (bit & 1) ? rnames[bit >> 2] : names[bit >> 2];
}

void print_usage_bug_scenario(const struct lockdep_held_lock *lock)
{
	const struct lockdep_class *cls = hlock_class(lock);

	printk(KERN_WARNING " Possible unsafe locking scenario:\n\n");
	printk(KERN_WARNING "       CPU0\n");
	printk(KERN_WARNING "       ----\n");
	printk(KERN_WARNING "  lock(");
	print_lock_name(cls);
	printk(KERN_CONT ");\n");
	printk(KERN_WARNING "  <Interrupt>\n");
	printk(KERN_WARNING "    lock(");
	print_lock_name(cls);
	printk(KERN_CONT ");\n");
	printk(KERN_WARNING "\n *** DEADLOCK ***\n\n");
}

// The class of `thisl` already had `prev_bit` when `new_bit` came (graph
// lock held).
int print_usage_bug(struct task_struct *curr, struct lockdep_held_lock *thisl, unsigned int prev_bit,
                    unsigned int new_bit)
{
	if (!debug_locks_off_graph_unlock())
		return 0;
	report_header("WARNING: inconsistent lock state");
	printk(KERN_WARNING "inconsistent {%s} -> {%s} usage.\n", usage_names[prev_bit], usage_names[new_bit]);
	print_context_line(curr, " takes:\n");
	print_lock(thisl);
	printk(KERN_WARNING "{%s} state was registered at:\n", usage_names[prev_bit]);
	print_lock_trace(hlock_class(thisl)->usage_traces + prev_bit, 1);
	print_irqtrace_events(curr);
	printk(KERN_WARNING "\nother info that might help us debug this:\n");
	print_usage_bug_scenario(thisl);
	print_held_locks(curr);
	printk(KERN_WARNING "\nstack backtrace:\n");
	dump_stack();
	return 0;
}

int valid_state(struct task_struct *curr, struct lockdep_held_lock *thisl, unsigned int new_bit,
                unsigned int bad_bit)
{
	if (unlikely(hlock_class(thisl)->usage_mask & (1UL << bad_bit)))
		return print_usage_bug(curr, thisl, bad_bit, new_bit);
	return 1;
}

// `other` was reached from `root` (the class whose usage just changed):
// forwards it was taken under root, backwards root was taken under it.
int print_irq_inversion_bug(struct task_struct *curr, struct lockdep_dependency *root,
                            struct lockdep_dependency *other, struct lockdep_held_lock *thisl,
                            bool forwards, const char *irqclass)
{
	if (!debug_locks_off_graph_unlock())
		return 0;
	report_header("WARNING: possible irq lock inversion dependency detected");
	printk(KERN_WARNING "%s/%d just changed the state of lock:\n", curr->comm, curr->pid);
	print_lock(thisl);
	if (forwards)
		printk(KERN_WARNING "but this lock took another, %s-unsafe lock in the past:\n", irqclass);
	else
		printk(KERN_WARNING "but this lock was taken by another, %s-safe lock in the past:\n", irqclass);
	print_class_with_usage(other->dep_class);
	printk(KERN_WARNING "\n\nand interrupts could create inverse lock ordering between them.\n\n");
	printk(KERN_WARNING "\nother info that might help us debug this:\n");

	// The middle lock: the entry next to the root on the path (the root
	// itself for a path of one edge).
	struct lockdep_class *middle = root->dep_class;
	struct lockdep_dependency *entry = other;
	int depth = bfs_depth(other);
	if (depth > 1) {
		while (entry && entry->parent != root && depth > 0) {
			entry = entry->parent;
			depth--;
		}
		if (!entry || entry->parent != root)
			printk(KERN_WARNING "lockdep:%s bad path found in chain graph\n", "print_irq_inversion_bug");
		else
			middle = entry->dep_class;
	}
	if (forwards)
		print_irq_lock_scenario(root->dep_class, other->dep_class, middle, other->dep_class);
	else
		print_irq_lock_scenario(other->dep_class, root->dep_class, middle, root->dep_class);
	print_held_locks(curr);
	printk(KERN_WARNING "\nthe shortest dependencies between 2nd lock and 1st lock:\n");
	save_report_trace(&root->trace);
	print_shortest_lock_dependencies(other, root);
	printk(KERN_WARNING "\nstack backtrace:\n");
	dump_stack();
	return 0;
}

// A class reachable from this one (forwards) or from which this one is
// reachable (backwards) must not have `bit`.
int check_usage_direction(struct task_struct *curr, struct lockdep_held_lock *thisl, unsigned int bit,
                          const char *irqclass, bfs_direction direction)
{
	struct lockdep_dependency root = {};
	struct lockdep_dependency *target;

	root.dep_class = hlock_class(thisl);
	int ret = bfs_search(&root, (void *)(unsigned long)bit, usage_match, direction, &target);
	if (ret < 0)
		return print_bfs_bug(ret);
	if (ret == 1)
		return 1;
	return print_irq_inversion_bug(curr, &root, target, thisl, direction == bfs_direction::forwards,
	                               irqclass);
}

// The checks after an interrupt usage bit was set (graph lock held).
int mark_lock_irq(struct task_struct *curr, struct lockdep_held_lock *thisl, unsigned int new_bit)
{
	unsigned int excl_bit = exclusive_bit(new_bit);
	bool read = new_bit & 1;
	bool enabled = new_bit & 2;

	if (!valid_state(curr, thisl, new_bit, excl_bit))
		return 0;
	// Used in an interrupt: nothing taken under it may be held with that
	// interrupt enabled (forwards). Enabled: nothing it was taken under may
	// be used in that interrupt (backwards). Enabled read holds search
	// nothing: readers do not deadlock against reading interrupts.
	if ((!read || !enabled) &&
	    !check_usage_direction(curr, thisl, excl_bit, state_name(new_bit & ~1U),
	                           enabled ? bfs_direction::backwards : bfs_direction::forwards))
		return 0;
	if (!read && !valid_state(curr, thisl, new_bit, excl_bit + 1))
		return 0;
	return 1;
}

// Marks every checked held lock with the enabled bit of `state`.
int mark_held_locks(struct task_struct *curr, unsigned int state)
{
	for (int i = 0; i < curr->lockdep_depth; i++) {
		struct lockdep_held_lock *hlock = curr->held_locks + i;
		unsigned int bit = 4 * state + 2 + (hlock->read ? 1 : 0);

		if (!hlock->check)
			continue;
		if (!mark_lock(curr, hlock, bit))
			return 0;
	}
	return 1;
}

void print_bad_irq_dependency(struct task_struct *curr, struct lockdep_dependency *prev_root,
                              struct lockdep_dependency *next_root,
                              struct lockdep_dependency *backwards_entry,
                              struct lockdep_dependency *forwards_entry, struct lockdep_held_lock *prev,
                              struct lockdep_held_lock *next, unsigned int bit1, unsigned int bit2,
                              const char *irqclass)
{
	if (!debug_locks_off_graph_unlock())
		return;
	report_header("WARNING: %s-safe -> %s-unsafe lock order detected", irqclass, irqclass);
	print_context_line(curr, " is trying to acquire:\n");
	print_lock(next);
	printk(KERN_WARNING "\nand this task is already holding:\n");
	print_lock(prev);
	printk(KERN_WARNING "which would create a new lock dependency:\n");
	print_class_with_usage(hlock_class(prev));
	printk(KERN_CONT " ->");
	print_class_with_usage(hlock_class(next));
	printk(KERN_CONT "\n");
	printk(KERN_WARNING "\nbut this new dependency connects a %s-irq-safe lock:\n", irqclass);
	print_class_with_usage(backwards_entry->dep_class);
	printk(KERN_WARNING "\n... which became %s-irq-safe at:\n", irqclass);
	print_lock_trace(backwards_entry->dep_class->usage_traces + bit1, 1);
	printk(KERN_WARNING "\nto a %s-irq-unsafe lock:\n", irqclass);
	print_class_with_usage(forwards_entry->dep_class);
	printk(KERN_WARNING "\n... which became %s-irq-unsafe at:\n", irqclass);
	printk(KERN_WARNING "...");
	print_lock_trace(forwards_entry->dep_class->usage_traces + bit2, 1);
	printk(KERN_WARNING "\nother info that might help us debug this:\n\n");
	print_irq_lock_scenario(backwards_entry->dep_class, forwards_entry->dep_class, hlock_class(prev),
	                        hlock_class(next));
	print_held_locks(curr);
	printk(KERN_WARNING "\nthe dependencies between %s-irq-safe lock and the holding lock:\n", irqclass);
	save_report_trace(&prev_root->trace);
	print_shortest_lock_dependencies(backwards_entry, prev_root);
	printk(KERN_WARNING "\nthe dependencies between the lock to be acquired");
	printk(KERN_WARNING " and %s-irq-unsafe lock:\n", irqclass);
	save_report_trace(&next_root->trace);
	print_shortest_lock_dependencies(forwards_entry, next_root);
	printk(KERN_WARNING "\nstack backtrace:\n");
	dump_stack();
}

// Whether prev -> next would connect a class with the safe bit (at or
// before prev) to one with the unsafe bit (at or after next).
int check_usage(struct task_struct *curr, struct lockdep_held_lock *prev, struct lockdep_held_lock *next,
                unsigned int safe_bit, unsigned int unsafe_bit, const char *irqclass)
{
	struct lockdep_dependency this_root = {}, that_root = {};
	struct lockdep_dependency *safe_entry, *unsafe_entry;

	this_root.dep_class = hlock_class(prev);
	int ret = bfs_search(&this_root, (void *)(unsigned long)safe_bit, usage_match,
	                     bfs_direction::backwards, &safe_entry);
	if (ret < 0)
		return print_bfs_bug(ret);
	if (ret == 1)
		return 1;
	that_root.dep_class = hlock_class(next);
	ret = bfs_search(&that_root, (void *)(unsigned long)unsafe_bit, usage_match, bfs_direction::forwards,
	                 &unsafe_entry);
	if (ret < 0)
		return print_bfs_bug(ret);
	if (ret == 1)
		return 1;
	print_bad_irq_dependency(curr, &this_root, &that_root, safe_entry, unsafe_entry, prev, next, safe_bit,
	                         unsafe_bit, irqclass);
	return 0;
}

} // namespace

int check_prev_add_irq(struct task_struct *curr, struct lockdep_held_lock *prev,
                       struct lockdep_held_lock *next)
{
	static const struct {
		unsigned int safe, unsafe;
		const char *name;
	} pairs[] = {
		{LOCK_USED_IN_HARDIRQ, LOCK_ENABLED_HARDIRQ, "HARDIRQ"},
		{LOCK_USED_IN_HARDIRQ_READ, LOCK_ENABLED_HARDIRQ, "HARDIRQ-READ"},
		{LOCK_USED_IN_SOFTIRQ, LOCK_ENABLED_SOFTIRQ, "SOFTIRQ"},
		{LOCK_USED_IN_SOFTIRQ_READ, LOCK_ENABLED_SOFTIRQ, "SOFTIRQ-READ"},
	};

	for (const auto &p : pairs) {
		if (!check_usage(curr, prev, next, p.safe, p.unsafe, p.name))
			return 0;
	}
	return 1;
}

int mark_lock(struct task_struct *curr, struct lockdep_held_lock *thisl, unsigned int new_bit)
{
	struct lockdep_class *cls = hlock_class(thisl);
	unsigned long new_mask = 1UL << new_bit;

	// A bit once set is never cleared: no lock and no check needed.
	if (likely(__atomic_load_n(&cls->usage_mask, __ATOMIC_RELAXED) & new_mask))
		return 1;
	if (!graph_lock())
		return 0;
	if (unlikely(cls->usage_mask & new_mask)) {
		graph_unlock();
		return 1;
	}
	__atomic_store_n(&cls->usage_mask, cls->usage_mask | new_mask, __ATOMIC_RELAXED);
	if (!save_trace(cls->usage_traces + new_bit))
		return 0;
	if (new_bit < LOCK_USED) {
		if (!mark_lock_irq(curr, thisl, new_bit))
			return 0;
	} else if (new_bit != LOCK_USED) {
		if (!debug_locks_off_graph_unlock())
			return 0;
		WARN_ON(1);
		return 0;
	}
	graph_unlock();
	return 1;
}

int mark_irqflags(struct task_struct *curr, struct lockdep_held_lock *hlock)
{
	unsigned int read = hlock->read ? 1 : 0;

	if (!hlock->trylock) {
		if (curr->hardirq_context && !mark_lock(curr, hlock, LOCK_USED_IN_HARDIRQ + read))
			return 0;
		if (curr->softirq_context && !mark_lock(curr, hlock, LOCK_USED_IN_SOFTIRQ + read))
			return 0;
	}
	if (!hlock->hardirqs_off) {
		if (!mark_lock(curr, hlock, LOCK_ENABLED_HARDIRQ + read))
			return 0;
		if (curr->softirqs_enabled && !mark_lock(curr, hlock, LOCK_ENABLED_SOFTIRQ + read))
			return 0;
	}
	return 1;
}

} // namespace lockdep

using namespace lockdep;

extern "C" {

// ---- Interrupt-state transitions ------------------------------------------------------

void trace_hardirqs_on_caller(unsigned long ip)
{
	struct task_struct *curr = current;

	if (unlikely(!debug_locks || curr->lockdep_recursion))
		return;
	if (unlikely(curr->hardirqs_enabled))
		return;
	// The tracked state says masked and the processor says enabled: an
	// unmasking went by unannounced.
	if (DEBUG_LOCKS_WARN_ON(!irqs_disabled()))
		return;
	if (DEBUG_LOCKS_WARN_ON(unlikely(early_boot_irqs_disabled)))
		return;
	// A handler may not enable interrupts.
	if (DEBUG_LOCKS_WARN_ON(current->hardirq_context))
		return;
	curr->lockdep_recursion = 1;
	curr->hardirqs_enabled = 1;
	if (mark_held_locks(curr, STATE_HARDIRQ) &&
	    (!curr->softirqs_enabled || mark_held_locks(curr, STATE_SOFTIRQ))) {
		curr->hardirq_enable_ip = ip;
		curr->hardirq_enable_event = ++curr->irq_events;
	}
	curr->lockdep_recursion = 0;
}

void trace_hardirqs_on(void) { trace_hardirqs_on_caller(_RET_IP_); }

void trace_hardirqs_off_caller(unsigned long ip)
{
	struct task_struct *curr = current;

	if (unlikely(!debug_locks || curr->lockdep_recursion))
		return;
	if (DEBUG_LOCKS_WARN_ON(!irqs_disabled()))
		return;
	if (curr->hardirqs_enabled) {
		curr->hardirqs_enabled = 0;
		curr->hardirq_disable_ip = ip;
		curr->hardirq_disable_event = ++curr->irq_events;
	}
}

void trace_hardirqs_off(void) { trace_hardirqs_off_caller(_RET_IP_); }

void trace_softirqs_on(unsigned long ip)
{
	struct task_struct *curr = current;

	if (unlikely(!debug_locks || curr->lockdep_recursion))
		return;
	if (DEBUG_LOCKS_WARN_ON(!irqs_disabled()))
		return;
	if (curr->softirqs_enabled)
		return;
	curr->lockdep_recursion = 1;
	curr->softirqs_enabled = 1;
	curr->softirq_enable_ip = ip;
	curr->softirq_enable_event = ++curr->irq_events;
	// With hard interrupts masked the locks held now are not softirq-unsafe
	// yet: they become so when hard interrupts are enabled.
	if (curr->hardirqs_enabled)
		mark_held_locks(curr, STATE_SOFTIRQ);
	curr->lockdep_recursion = 0;
}

void trace_softirqs_off(unsigned long ip)
{
	struct task_struct *curr = current;

	if (unlikely(!debug_locks || curr->lockdep_recursion))
		return;
	if (DEBUG_LOCKS_WARN_ON(!irqs_disabled()))
		return;
	if (curr->softirqs_enabled) {
		curr->softirqs_enabled = 0;
		curr->softirq_disable_ip = ip;
		curr->softirq_disable_event = ++curr->irq_events;
		DEBUG_LOCKS_WARN_ON(!softirq_count());
	}
}

void lockdep_hardirq_enter(void) { current->hardirq_context++; }
void lockdep_hardirq_exit(void) { current->hardirq_context--; }
void lockdep_softirq_enter(void) { current->softirq_context++; }
void lockdep_softirq_exit(void) { current->softirq_context--; }

// ---- Checks and dumps --------------------------------------------------------------

void debug_check_no_locks_freed(const void *from, unsigned long len)
{
	struct task_struct *curr = current;

	if (unlikely(!debug_locks) || !curr->lockdep_depth)
		return;
	unsigned long flags = arch_local_irq_save();
	unsigned long start = (unsigned long)from;
	for (int i = 0; i < curr->lockdep_depth; i++) {
		struct lockdep_held_lock *hlock = curr->held_locks + i;
		unsigned long map = (unsigned long)hlock->instance;

		if (map + sizeof(struct lockdep_map) <= start || map >= start + len)
			continue;
		if (debug_locks_off()) {
			report_header("WARNING: held lock freed!");
			printk(KERN_WARNING "%s/%d is freeing memory %p-%p, with a lock still held there!\n",
			       curr->comm, curr->pid, from, (void *)(start + len - 1));
			print_lock(hlock);
			print_held_locks(curr);
			printk(KERN_WARNING "\nstack backtrace:\n");
			dump_stack();
		}
		break;
	}
	arch_local_irq_restore(flags);
}

void debug_check_no_locks_held(void)
{
	struct task_struct *curr = current;

	if (unlikely(curr->lockdep_depth > 0) && debug_locks_off()) {
		report_header("WARNING: %s/%d still has locks held!", curr->comm, curr->pid);
		print_held_locks(curr);
		printk(KERN_WARNING "\nstack backtrace:\n");
		dump_stack();
	}
}

} // extern "C"

namespace {

noinline void lockdep_sys_exit_report(void)
{
	struct task_struct *curr = current;

	if (debug_locks_off()) {
		report_header("WARNING: lock held when returning to user space!");
		printk(KERN_WARNING "%s/%d is leaving the kernel with locks still held!\n", curr->comm, curr->pid);
		print_held_locks(curr);
	}
}

} // namespace

extern "C" {

// On every return from a system call: a test and a return when no lock is
// held (the report is out of line).
void lockdep_sys_exit(void)
{
	if (unlikely(current->lockdep_depth))
		lockdep_sys_exit_report();
}

void debug_show_held_locks(struct task_struct *task)
{
	if (unlikely(!debug_locks)) {
		printk("INFO: lockdep is turned off.\n");
		return;
	}
	print_held_locks(task);
}

void print_irqtrace_events(struct task_struct *curr)
{
	printk("irq event stamp: %u\n", curr->irq_events);
	printk("hardirqs last  enabled at (%u): [<%p>] %pS\n", curr->hardirq_enable_event,
	       (void *)curr->hardirq_enable_ip, (void *)curr->hardirq_enable_ip);
	printk("hardirqs last disabled at (%u): [<%p>] %pS\n", curr->hardirq_disable_event,
	       (void *)curr->hardirq_disable_ip, (void *)curr->hardirq_disable_ip);
	printk("softirqs last  enabled at (%u): [<%p>] %pS\n", curr->softirq_enable_event,
	       (void *)curr->softirq_enable_ip, (void *)curr->softirq_enable_ip);
	printk("softirqs last disabled at (%u): [<%p>] %pS\n", curr->softirq_disable_event,
	       (void *)curr->softirq_disable_ip, (void *)curr->softirq_disable_ip);
}

void lockdep_rcu_suspicious(const char *file, const int line, const char *s)
{
	struct task_struct *curr = current;

	report_header("WARNING: suspicious RCU usage");
	printk(KERN_WARNING "%s:%d %s!\n", file, line, s);
	printk(KERN_WARNING "\nother info that might help us debug this:\n\n");
	printk(KERN_WARNING "\n%srcu_scheduler_active = %d, debug_locks = %d\n",
	       !rcu_lockdep_current_cpu_online() ? "RCU used illegally from offline CPU!\n"
	       : !rcu_is_watching()              ? "RCU used illegally from idle CPU!\n"
	                                         : "",
	       rcu_scheduler_active, debug_locks);
	if (!rcu_is_watching())
		printk(KERN_WARNING "RCU used illegally from extended quiescent state!\n");
	print_held_locks(curr);
	printk(KERN_WARNING "\nstack backtrace:\n");
	dump_stack();
}

} // extern "C"
