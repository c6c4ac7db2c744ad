// The building blocks every lock-validator report prints with: the header,
// lock names with their usage characters, held entries and the held locks
// of a task, dependency paths, the interrupt deadlock scenario, and the
// dump of all held locks. Reports run once lock debugging is off (only the
// first failure of the system is printed), so nothing here is validated.
#include "lockdep_internals.h"
#include <zorva/debug_locks.h>
#include <zorva/sched.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/taint.h>
#include <zorva/version.h>
#include <zorva/task.h>
#include <zorva/signal.h>
#include <zorva/delay.h>
#include <zorva/spinlock.h>

namespace lockdep {

namespace {

// The first word of the version string.
int version_word_len(const char *s)
{
	int n = 0;

	while (s[n] && s[n] != ' ')
		n++;
	return n;
}

// One character per state and form: '.' neither, '-' used in the
// interrupt only, '+' held with it enabled only, '?' both.
char usage_char(const struct lockdep_class *cls, unsigned int used_in_bit)
{
	unsigned long mask = cls->usage_mask;
	bool in = mask & (1UL << used_in_bit);
	bool enabled = mask & (1UL << (used_in_bit + 2));

	return in ? (enabled ? '?' : '-') : (enabled ? '+' : '.');
}

void usage_chars(const struct lockdep_class *cls, char usage[5])
{
	usage[0] = usage_char(cls, LOCK_USED_IN_HARDIRQ);
	usage[1] = usage_char(cls, LOCK_USED_IN_HARDIRQ_READ);
	usage[2] = usage_char(cls, LOCK_USED_IN_SOFTIRQ);
	usage[3] = usage_char(cls, LOCK_USED_IN_SOFTIRQ_READ);
	usage[4] = '\0';
}

void print_lock_class_header(const struct lockdep_class *cls, int depth)
{
	printk("%*s->", depth, "");
	print_lock_name(cls);
	printk(KERN_CONT " ops: %lu", cls->ops);
	printk(KERN_CONT " {\n");
	for (unsigned int bit = 0; bit < LOCK_USAGE_STATES; bit++) {
		if (cls->usage_mask & (1UL << bit)) {
			printk("%*s   %s", depth, "", usage_names[bit]);
			printk(KERN_CONT " at:\n");
			print_lock_trace(cls->usage_traces + bit, depth + 3 + (int)strlen(usage_names[bit]) + 4);
		}
	}
	printk("%*s }\n", depth, "");
	printk("%*s ... key      at: [<%p>] %pS\n", depth, "", cls->key, cls->key);
}

unsigned long report_entries[2][64];
unsigned int report_slot;

} // namespace

void print_kernel_ident(void)
{
	printk("%s %.*s %s\n", zorva_release, version_word_len(zorva_version), zorva_version,
	       taint_flags_format());
}

void report_header(const char *fmt, ...)
{
	char title[128];
	char rule[sizeof(title)];
	va_list args;

	va_start(args, fmt);
	vsnprintf(title, sizeof(title), fmt, args);
	va_end(args);
	size_t len = strlen(title);

	printk(KERN_WARNING "\n");
	memset(rule, '=', len);
	rule[len] = '\0';
	printk(KERN_WARNING "%s\n", rule);
	printk(KERN_WARNING "%s\n", title);
	print_kernel_ident();
	memset(rule, '-', len);
	printk(KERN_WARNING "%s\n", rule);
}

void print_lock_name(const struct lockdep_class *cls)
{
	const char *name = READ_ONCE(cls->name);

	if (!name) {
		printk(KERN_CONT "%ps", cls->key);
		return;
	}
	printk(KERN_CONT "%s", name);
	if (cls->name_version > 1)
		printk(KERN_CONT "#%d", cls->name_version);
	if (cls->subclass)
		printk(KERN_CONT "/%d", cls->subclass);
}

void print_class_with_usage(const struct lockdep_class *cls)
{
	char usage[5];

	usage_chars(cls, usage);
	printk(KERN_CONT " (");
	print_lock_name(cls);
	printk(KERN_CONT "){%s}", usage);
}

void print_lock(const struct lockdep_held_lock *hlock)
{
	// One read of the bit field: the entry may be changing under a dump of
	// another task.
	unsigned int class_idx = hlock->class_idx;

	barrier();
	if (!class_idx || class_idx - 1 >= MAX_LOCKDEP_KEYS) {
		printk(KERN_CONT "<RELEASED>\n");
		return;
	}
	print_class_with_usage(lock_classes + class_idx - 1);
	printk(KERN_CONT ", at: [<%p>] %pS\n", (void *)hlock->acquire_ip, (void *)hlock->acquire_ip);
}

void print_held_locks(struct task_struct *task)
{
	int depth = READ_ONCE(task->lockdep_depth);

	if (!depth) {
		printk("no locks held by %s/%d.\n", task->comm, task->pid);
		return;
	}
	printk("%d lock%s held by %s/%d:\n", depth, depth > 1 ? "s" : "", task->comm, task->pid);
	for (int i = 0; i < depth && i < MAX_LOCK_DEPTH; i++) {
		printk(" #%d: ", i);
		print_lock(task->held_locks + i);
	}
}

void print_lockdep_map_name(const struct lockdep_map *map)
{
	if (map->name)
		printk(KERN_CONT "%s", map->name);
	else
		printk(KERN_CONT "%ps", map->key ? (const void *)map->key->subkeys : (const void *)map);
}

void print_context_line(struct task_struct *curr, const char *tail)
{
	printk(KERN_WARNING "%s/%d [HC%u[%lu]:SC%u[%lu]:HE%u:SE%u]%s", curr->comm, curr->pid,
	       (unsigned int)curr->hardirq_context, (unsigned long)((preempt_count() & HARDIRQ_MASK) >> 16),
	       (unsigned int)curr->softirq_context, (unsigned long)(softirq_count() >> 8),
	       (unsigned int)curr->hardirqs_enabled, (unsigned int)curr->softirqs_enabled, tail);
}

void print_lock_trace(const struct trace_buffer *trace, int spaces)
{
	if (!trace->entries)
		return;
	print_stack_trace(trace, spaces);
}

void print_lockdep_off(const char *bug_msg)
{
	printk(KERN_DEBUG "%s\n", bug_msg);
	printk(KERN_DEBUG "turning off the locking correctness validator.\n");
}

void save_report_trace(struct trace_buffer *trace)
{
	unsigned long *entries = report_entries[report_slot++ & 1];

	*trace = {0, (unsigned int)ARRAY_SIZE(report_entries[0]), entries, 3};
	save_stack_trace(trace);
	if (trace->nr_entries && trace->entries[trace->nr_entries - 1] == ULONG_MAX)
		trace->nr_entries--;
}

void print_shortest_lock_dependencies(struct lockdep_dependency *leaf, struct lockdep_dependency *root)
{
	struct lockdep_dependency *entry = leaf;
	int depth = bfs_depth(leaf);

	do {
		print_lock_class_header(entry->dep_class, depth);
		printk("%*s ... acquired at:\n", depth, "");
		print_lock_trace(&entry->trace, 2);
		printk("\n");
		if (depth == 0 && entry != root) {
			printk("lockdep:%s bad path found in chain graph\n", "print_shortest_lock_dependencies");
			break;
		}
		entry = entry->parent;
		depth--;
	} while (entry && depth >= 0);
}

void print_irq_lock_scenario(const struct lockdep_class *safe, const struct lockdep_class *unsafe,
                             const struct lockdep_class *prev, const struct lockdep_class *next)
{
	const struct lockdep_class *middle = prev == safe ? next : prev;

	if (middle != unsafe) {
		printk("Chain exists of:\n  ");
		print_lock_name(safe);
		printk(KERN_CONT " --> ");
		print_lock_name(middle);
		printk(KERN_CONT " --> ");
		print_lock_name(unsafe);
		printk(KERN_CONT "\n\n");
	}
	printk(" Possible interrupt unsafe locking scenario:\n\n");
	printk("       CPU0                    CPU1\n");
	printk("       ----                    ----\n");
	printk("  lock(");
	print_lock_name(unsafe);
	printk(KERN_CONT ");\n");
	printk("                               local_irq_disable();\n");
	printk("                               lock(");
	print_lock_name(safe);
	printk(KERN_CONT ");\n");
	printk("                               lock(");
	print_lock_name(middle);
	printk(KERN_CONT ");\n");
	printk("  <Interrupt>\n");
	printk("    lock(");
	print_lock_name(safe);
	printk(KERN_CONT ");\n");
	printk("\n *** DEADLOCK ***\n\n");
}

} // namespace lockdep

using namespace lockdep;

void lockdep::show_all_held_locks(void)
{
	int count = 10;
	bool locked = true;

	printk(KERN_WARNING "\nShowing all locks held in the system:\n");
	// A writer may hold the task list for good (a CPU that died holding
	// it): after ten tries the walk goes on without the lock.
	while (!read_trylock(&tasklist_lock)) {
		if (count == 10)
			printk("hm, tasklist_lock locked, retrying... ");
		if (!count) {
			printk(KERN_CONT " ignoring it.\n");
			locked = false;
			break;
		}
		count--;
		printk(KERN_CONT " #%d", 10 - count);
		mdelay(200);
	}
	if (locked && count != 10)
		printk(KERN_CONT " locked it.\n");

	// The idle tasks are on no list: the current one speaks for itself.
	if (is_idle_task(current) && current->lockdep_depth)
		print_held_locks(current);
	struct task_struct *g, *p;
	list_for_each_entry(g, &init_task.tasks, tasks) {
		for_each_thread(g, p) {
			if (p->state == TASK_RUNNING && p != current)
				continue;
			if (p->lockdep_depth)
				print_held_locks(p);
			if (!locked && read_trylock(&tasklist_lock))
				locked = true;
		}
	}
	printk(KERN_WARNING "\n");
	printk(KERN_WARNING "=============================================\n\n");
	if (locked)
		read_unlock(&tasklist_lock);
}

extern "C" void debug_show_all_locks(void)
{
	if (unlikely(!debug_locks)) {
		printk(KERN_WARNING "INFO: lockdep is turned off.\n");
		return;
	}
	show_all_held_locks();
}
