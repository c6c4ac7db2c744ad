// The lock validator's dependency graph: an edge A -> B says that some task
// took a lock of class B while it held one of class A. When a chain of held
// locks is new, each edge from the held locks to the new one is proved
// before it is stored: it must close no cycle (an ABBA deadlock), connect no
// interrupt-safe class to an interrupt-unsafe one (lockdep_irq.cpp), and the
// new class must not be held already (recursion). The circular-dependency
// and recursive-locking reports live here with the tests that raise them.
#include "lockdep_internals.h"
#include <zorva/debug_locks.h>
#include <zorva/sched.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <asm/irqflags.h>

namespace lockdep {

__noclear struct lockdep_dependency list_entries[MAX_LOCKDEP_ENTRIES];
unsigned long nr_list_entries;

namespace {

// The next free dependency entry (graph lock held); null, with the lock
// dropped and debugging off, when the table is full.
struct lockdep_dependency *alloc_list_entry(void)
{
	if (nr_list_entries >= MAX_LOCKDEP_ENTRIES) {
		if (!debug_locks_off_graph_unlock())
			return nullptr;
		print_lockdep_off("BUG: MAX_LOCKDEP_ENTRIES too low!");
		dump_stack();
		return nullptr;
	}
	return list_entries + nr_list_entries++;
}

int add_lock_to_list(struct lockdep_class *cls, struct list_head *head, int distance,
                     const struct trace_buffer *trace)
{
	struct lockdep_dependency *entry = alloc_list_entry();

	if (!entry)
		return 0;
	entry->dep_class = cls;
	entry->distance = distance;
	entry->trace = *trace;
	entry->parent = nullptr;
	list_add_tail_release(&entry->entry, head);
	return 1;
}

int print_deadlock_bug(struct task_struct *curr, struct lockdep_held_lock *prev,
                       struct lockdep_held_lock *next)
{
	if (!debug_locks_off_graph_unlock())
		return 0;
	report_header("WARNING: possible recursive locking detected");
	printk(KERN_WARNING "%s/%d is trying to acquire lock:\n", curr->comm, curr->pid);
	print_lock(next);
	printk(KERN_WARNING "\nbut task is already holding lock:\n");
	print_lock(prev);
	printk(KERN_WARNING "\nother info that might help us debug this:\n");
	printk(KERN_WARNING " Possible unsafe locking scenario:\n\n");
	printk(KERN_WARNING "       CPU0\n");
	printk(KERN_WARNING "       ----\n");
	printk(KERN_WARNING "  lock(");
	print_lock_name(hlock_class(prev));
	printk(KERN_CONT ");\n");
	printk(KERN_WARNING "  lock(");
	print_lock_name(hlock_class(next));
	printk(KERN_CONT ");\n");
	printk(KERN_WARNING "\n *** DEADLOCK ***\n\n");
	printk(KERN_WARNING " May be due to missing lock nesting notation\n\n");
	print_held_locks(curr);
	printk(KERN_WARNING "\nstack backtrace:\n");
	dump_stack();
	return 0;
}

void print_circular_bug_entry(const struct lockdep_dependency *target, int depth)
{
	printk(KERN_WARNING "\n-> #%u", (unsigned int)depth);
	print_lock_name(target->dep_class);
	printk(KERN_CONT ":\n");
	print_lock_trace(&target->trace, 6);
}

void print_circular_lock_scenario(const struct lockdep_class *source, const struct lockdep_class *target,
                                  const struct lockdep_class *parent)
{
	// Where the chain has a middle lock, the scenario shows the chain
	// rather than one CPU for each of its links.
	if (parent != source) {
		printk("Chain exists of:\n  ");
		print_lock_name(source);
		printk(KERN_CONT " --> ");
		print_lock_name(parent);
		printk(KERN_CONT " --> ");
		print_lock_name(target);
		printk(KERN_CONT "\n\n");
	}
	printk(" Possible unsafe locking scenario:\n\n");
	printk("       CPU0                    CPU1\n");
	printk("       ----                    ----\n");
	printk("  lock(");
	print_lock_name(target);
	printk(KERN_CONT ");\n");
	printk("                               lock(");
	print_lock_name(parent);
	printk(KERN_CONT ");\n");
	printk("                               lock(");
	print_lock_name(target);
	printk(KERN_CONT ");\n");
	printk("  lock(");
	print_lock_name(source);
	printk(KERN_CONT ");\n");
	printk("\n *** DEADLOCK ***\n\n");
}

// `root` stands for the class of the lock being acquired (next), `target`
// is the held lock's class (prev) as the search reached it.
int print_circular_bug(struct lockdep_dependency *root, struct lockdep_dependency *target,
                       struct lockdep_held_lock *next, struct lockdep_held_lock *prev,
                       const struct trace_buffer *trace)
{
	struct task_struct *curr = current;

	if (!debug_locks_off_graph_unlock())
		return 0;
	root->trace = *trace;
	int depth = bfs_depth(target);

	report_header("WARNING: possible circular locking dependency detected");
	printk(KERN_WARNING "%s/%d is trying to acquire lock:\n", curr->comm, curr->pid);
	print_lock(next);
	printk(KERN_WARNING "\nbut task is already holding lock:\n");
	print_lock(prev);
	printk(KERN_WARNING "\nwhich lock already depends on the new lock.\n\n");
	printk(KERN_WARNING "\nthe existing dependency chain (in reverse order) is:\n");
	print_circular_bug_entry(target, depth);
	struct lockdep_dependency *first_parent = target->parent;
	for (struct lockdep_dependency *p = target->parent; p; p = p->parent)
		print_circular_bug_entry(p, --depth);

	printk("\nother info that might help us debug this:\n\n");
	print_circular_lock_scenario(hlock_class(next), hlock_class(prev),
	                             first_parent ? first_parent->dep_class : root->dep_class);
	print_held_locks(curr);
	printk(KERN_WARNING "\nstack backtrace:\n");
	dump_stack();
	return 0;
}

// The trace of the acquisition that creates the edges of one new chain,
// captured at most once.
struct edge_trace {
	struct trace_buffer trace = {0, 0, nullptr, 0};
	bool captured = false;

	int capture()
	{
		if (captured)
			return 1;
		if (!save_trace(&trace))
			return 0;
		captured = true;
		return 1;
	}
};

// Proves and adds the edge prev -> next. 0: reported (the graph lock is
// dropped); 1: nothing stored; 2: stored or implied by the graph.
int check_prev_add(struct task_struct *curr, struct lockdep_held_lock *prev,
                   struct lockdep_held_lock *next, int distance, edge_trace *et)
{
	struct lockdep_dependency root = {};
	struct lockdep_dependency *target;

	// A path from next back to prev would close a cycle.
	root.dep_class = hlock_class(next);
	int ret = bfs_search(&root, hlock_class(prev), class_equal, bfs_direction::forwards, &target);
	if (unlikely(!ret)) {
		if (!et->capture())
			return 0;
		return print_circular_bug(&root, target, next, prev, &et->trace);
	}
	if (unlikely(ret < 0))
		return print_bfs_bug(ret);

	if (!check_prev_add_irq(curr, prev, next))
		return 0;

	// Dependencies through recursive reads are proved but not stored: only
	// the write side constrains the order.
	if (next->read == LOCKDEP_READ_RECURSIVE || prev->read == LOCKDEP_READ_RECURSIVE)
		return 1;

	struct lockdep_dependency *entry;
	list_for_each_entry(entry, &hlock_class(prev)->locks_after, entry) {
		if (entry->dep_class == hlock_class(next)) {
			if (distance == 1)
				entry->distance = 1;
			return 1;
		}
	}

	// An edge the graph already implies is not stored.
	root = {};
	root.dep_class = hlock_class(prev);
	ret = bfs_search(&root, hlock_class(next), class_equal, bfs_direction::forwards, &target);
	if (!ret)
		return 2;
	if (ret < 0)
		return print_bfs_bug(ret);

	if (!et->capture())
		return 0;
	if (!add_lock_to_list(hlock_class(next), &hlock_class(prev)->locks_after, distance, &et->trace))
		return 0;
	if (!add_lock_to_list(hlock_class(prev), &hlock_class(next)->locks_before, distance, &et->trace))
		return 0;
	return 2;
}

} // namespace

int print_bfs_bug(int ret)
{
	if (!debug_locks_off_graph_unlock())
		return 0;
	WARN(1, "lockdep bfs error:%d\n", ret);
	return 0;
}

int check_deadlock(struct task_struct *curr, struct lockdep_held_lock *next,
                   struct lockdep_map *next_instance, int read)
{
	struct lockdep_held_lock *nest = nullptr;

	for (int i = 0; i < curr->lockdep_depth; i++) {
		struct lockdep_held_lock *prev = curr->held_locks + i;

		if (prev->instance == next->nest_lock)
			nest = prev;
		if (hlock_class(prev) != hlock_class(next))
			continue;
		// Read after read of one class may recurse.
		if (read == LOCKDEP_READ_RECURSIVE && prev->read)
			return 2;
		// The nest lock serialises the nesting of this class.
		if (nest)
			return 2;
		return print_deadlock_bug(curr, prev, next);
	}
	return 1;
}

int check_prevs_add(struct task_struct *curr, struct lockdep_held_lock *next)
{
	int depth = curr->lockdep_depth;
	edge_trace et;

	// A chain that is not a head has a lock below it in the same context.
	if (!depth || curr->held_locks[depth].irq_context != curr->held_locks[depth - 1].irq_context) {
		if (!debug_locks_off_graph_unlock())
			return 0;
		WARN_ON(1);
		return 0;
	}
	for (;;) {
		int distance = curr->lockdep_depth - depth + 1;
		struct lockdep_held_lock *hlock = curr->held_locks + depth - 1;

		if (hlock->read != LOCKDEP_READ_RECURSIVE && hlock->check) {
			if (!check_prev_add(curr, hlock, next, distance, &et))
				return 0;
			// Older locks are connected through the first lock that was
			// not a trylock.
			if (!hlock->trylock)
				break;
		}
		depth--;
		if (!depth)
			break;
		if (curr->held_locks[depth].irq_context != curr->held_locks[depth - 1].irq_context)
			break;
	}
	return 1;
}

namespace {

bool count_match(struct lockdep_dependency *, void *data)
{
	(*(unsigned long *)data)++;
	return false;
}

unsigned long count_deps(struct lockdep_class *cls, bfs_direction direction)
{
	unsigned long count = 0;
	struct lockdep_dependency root = {};
	struct lockdep_dependency *target;

	root.dep_class = cls;
	unsigned long flags = arch_local_irq_save();
	current->lockdep_recursion = 1;
	if (graph_lock()) {
		bfs_search(&root, &count, count_match, direction, &target);
		graph_unlock();
	}
	current->lockdep_recursion = 0;
	arch_local_irq_restore(flags);
	return count;
}

} // namespace

unsigned long count_forward_deps(struct lockdep_class *cls)
{
	return count_deps(cls, bfs_direction::forwards);
}

unsigned long count_backward_deps(struct lockdep_class *cls)
{
	return count_deps(cls, bfs_direction::backwards);
}

} // namespace lockdep
