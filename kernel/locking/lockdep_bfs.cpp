// Breadth-first search of the lock validator's dependency graph: from one
// class along the "after" lists (forwards: what was taken under it) or the
// "before" lists (backwards: what it was taken under), until a match
// function accepts a reached entry. Each reached entry remembers the entry
// it was reached from, so the path back to the root can be printed.
//
// The queue, the search generation and the per-class visit marks are
// shared, so searches run only under the graph lock (with interrupts
// masked). Each search visits a class at most once.
#include "lockdep_internals.h"
#include <zorva/debug_locks.h>
#include <zorva/irqflags.h>

namespace lockdep {

unsigned int max_bfs_queue_depth;

namespace {

// A ring of MAX_CIRCULAR_QUEUE_SIZE slots, at most one fewer in use.
struct circular_queue {
	struct lockdep_dependency *element[MAX_CIRCULAR_QUEUE_SIZE];
	unsigned int front, rear;

	void init() { front = rear = 0; }
	bool empty() const { return front == rear; }
	bool full() const { return ((rear + 1) & (MAX_CIRCULAR_QUEUE_SIZE - 1)) == front; }
	unsigned int count() const { return (rear - front) & (MAX_CIRCULAR_QUEUE_SIZE - 1); }
	bool enqueue(struct lockdep_dependency *entry)
	{
		if (full())
			return false;
		element[rear] = entry;
		rear = (rear + 1) & (MAX_CIRCULAR_QUEUE_SIZE - 1);
		return true;
	}
	struct lockdep_dependency *dequeue()
	{
		struct lockdep_dependency *entry = element[front];
		front = (front + 1) & (MAX_CIRCULAR_QUEUE_SIZE - 1);
		return entry;
	}
};

// Not cleared at boot: every search empties it first.
__noclear circular_queue lock_cq;
unsigned int search_generation;

struct list_head *search_list(struct lockdep_class *cls, bfs_direction direction)
{
	return direction == bfs_direction::forwards ? &cls->locks_after : &cls->locks_before;
}

} // namespace

int bfs_search(struct lockdep_dependency *source, void *data, bfs_match_fn match,
               bfs_direction direction, struct lockdep_dependency **target)
{
	if (match(source, data)) {
		*target = source;
		return 0;
	}
	if (list_empty(search_list(source->dep_class, direction)))
		return 1;

	unsigned int gen = ++search_generation;
	lock_cq.init();
	source->dep_class->dep_gen_id = gen;
	lock_cq.enqueue(source);

	while (!lock_cq.empty()) {
		struct lockdep_dependency *lock = lock_cq.dequeue();

		if (!lock->dep_class)
			return -2;
		struct list_head *head = search_list(lock->dep_class, direction);
		DEBUG_LOCKS_WARN_ON(!irqs_disabled());

		struct lockdep_dependency *entry;
		list_for_each_entry_rcu(entry, head, entry) {
			if (!entry->dep_class)
				return -2;
			if (entry->dep_class->dep_gen_id == gen)
				continue;
			entry->dep_class->dep_gen_id = gen;
			entry->parent = lock;
			if (match(entry, data)) {
				*target = entry;
				return 0;
			}
			if (!lock_cq.enqueue(entry))
				return -1;
			unsigned int depth = lock_cq.count();
			if (max_bfs_queue_depth < depth)
				max_bfs_queue_depth = depth;
		}
	}
	return 1;
}

int bfs_depth(const struct lockdep_dependency *entry)
{
	int depth = 0;

	while ((entry = entry->parent))
		depth++;
	return depth;
}

bool class_equal(struct lockdep_dependency *entry, void *data)
{
	return entry->dep_class == (struct lockdep_class *)data;
}

bool usage_match(struct lockdep_dependency *entry, void *data)
{
	return entry->dep_class->usage_mask & (1UL << (unsigned long)data);
}

} // namespace lockdep
