// The lock validator's core: the class registry, each task's held-lock
// stack, the chain cache, and the public acquire/release entry points.
//
// Every acquisition is recorded on the current task's stack with the class
// of its lock; the sequence of held classes is hashed into a chain key, and
// a chain seen for the first time is validated (recursion, dependency
// graph, interrupt usage: lockdep_graph.cpp and lockdep_irq.cpp) and then
// cached, so that the usual acquisition costs one hash-bucket walk.
//
// Every entry point returns at once while the task is already inside the
// validator (the recursion counter): the kernel log the reports print
// through takes locks of its own, and those must not come back here.
#define MODULE_NAME "lockdep"
#include "lockdep_internals.h"
#include <zorva/lock_events.h>
#include <zorva/moduleparam.h>
#include <zorva/debug_locks.h>
#include <zorva/sched.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/percpu.h>
#include <zorva/random.h>
#include <zorva/init.h>
#include <zorva/rcupdate.h>
#include <zorva/irqflags.h>
#include <asm/spinlock.h>

extern "C" {
struct lockdep_class_key __lockdep_no_validate__;
int prove_locking = 1;
}
module_param(prove_locking, int, 0644);

namespace lockdep {

// ---- Tables ------------------------------------------------------------------------

__noclear struct lockdep_class lock_classes[MAX_LOCKDEP_KEYS];
unsigned long nr_lock_classes;
LIST_HEAD(all_lock_classes);
__noclear struct lockdep_chain lock_chains[MAX_LOCKDEP_CHAINS];
unsigned long nr_lock_chains;
__noclear u16 chain_hlocks[MAX_LOCKDEP_CHAIN_HLOCKS];
unsigned long nr_chain_hlocks;
unsigned int nr_hardirq_chains;
unsigned int nr_softirq_chains;
unsigned int nr_process_chains;
unsigned int max_lockdep_depth;

namespace {

struct hash_chain_head classhash_table[CLASSHASH_SIZE];
// Chain number + 1 of each bucket's first chain (0: empty).
u32 chainhash_table[CHAINHASH_SIZE];

// The graph lock.
arch_spinlock_t lockdep_lock = __ARCH_SPIN_LOCK_UNLOCKED;

// Publishes a fully built node at the head of a chain that is walked
// without the lock: the release store orders its contents before it.
void hash_add_head_release(struct hash_chain_node *node, struct hash_chain_head *head)
{
	struct hash_chain_node *first = head->first;

	node->next = first;
	node->pprev = &head->first;
	if (first)
		first->pprev = &node->next;
	__atomic_store_n(&head->first, node, __ATOMIC_RELEASE);
}

#define for_each_hash_entry_acquire(pos, head, member)                                       \
	for (struct hash_chain_node *__n = __atomic_load_n(&(head)->first, __ATOMIC_ACQUIRE);      \
	     __n && ((pos = hash_chain_entry(__n, __typeof__(*pos), member)), true);               \
	     __n = __atomic_load_n(&__n->next, __ATOMIC_ACQUIRE))

} // namespace

// ---- The graph lock -------------------------------------------------------------------

int graph_lock(void)
{
	queued_spin_lock(&lockdep_lock);
	// Lock debugging may have been switched off while we waited: nothing
	// may change the graph then.
	if (!debug_locks) {
		queued_spin_unlock(&lockdep_lock);
		return 0;
	}
	return 1;
}

void graph_unlock(void)
{
	if (debug_locks && !queued_spin_is_locked(&lockdep_lock)) {
		DEBUG_LOCKS_WARN_ON(1);
		return;
	}
	queued_spin_unlock(&lockdep_lock);
}

int debug_locks_off_graph_unlock(void)
{
	int ret = debug_locks_off();

	queued_spin_unlock(&lockdep_lock);
	return ret;
}

// ---- Stack traces ---------------------------------------------------------------------

namespace {
__noclear unsigned long stack_trace[MAX_STACK_TRACE_ENTRIES];
} // namespace
unsigned long nr_stack_trace_entries;

int save_trace(struct trace_buffer *trace)
{
	trace->nr_entries = 0;
	trace->max_entries = (unsigned int)(MAX_STACK_TRACE_ENTRIES - nr_stack_trace_entries);
	trace->entries = stack_trace + nr_stack_trace_entries;
	trace->skip = 3;
	save_stack_trace(trace);
	if (trace->nr_entries && trace->entries[trace->nr_entries - 1] == ULONG_MAX)
		trace->nr_entries--;
	trace->max_entries = trace->nr_entries;
	nr_stack_trace_entries += trace->nr_entries;
	if (nr_stack_trace_entries >= MAX_STACK_TRACE_ENTRIES - 1) {
		if (!debug_locks_off_graph_unlock())
			return 0;
		print_lockdep_off("BUG: MAX_STACK_TRACE_ENTRIES too low!");
		dump_stack();
		return 0;
	}
	return 1;
}

// ---- Classes ------------------------------------------------------------------------

namespace {

// Keys must outlive every lock of their class: the kernel image's data
// (text to the end of the zero-initialised data) or the static per-CPU
// area of some CPU.
bool static_obj(const void *obj)
{
	unsigned long addr = (unsigned long)obj;

	if (addr >= (unsigned long)_stext && addr < (unsigned long)__bss_stop)
		return true;
	return percpu_static_addr_test(addr);
}

// A lookup that fails because the map has no usable key.
struct lockdep_class *const INVALID_CLASS = (struct lockdep_class *)-1L;

// The key a map stands for: its own key, or for a static lock without one
// the canonical per-CPU address of the map, else its own address. Null
// when the map lives in memory that may go away.
const char *map_key(struct lockdep_map *map)
{
	unsigned long can_addr;

	if (map->key)
		return map->key->subkeys;
	if (percpu_static_addr_check((unsigned long)map, &can_addr))
		return (const char *)can_addr;
	if (static_obj(map))
		return (const char *)map;
	return nullptr;
}

// The class of (map, subclass): null when none was registered yet,
// INVALID_CLASS when the map cannot have one (bad subclass, no static key).
struct lockdep_class *look_up_lock_class(struct lockdep_map *map, unsigned int subclass)
{
	if (unlikely(subclass >= MAX_LOCKDEP_SUBCLASSES)) {
		if (debug_locks_off()) {
			printk(KERN_ERR "BUG: looking up invalid subclass: %u\n", subclass);
			printk(KERN_ERR "turning off the locking correctness validator.\n");
			dump_stack();
		}
		return INVALID_CLASS;
	}
	const char *base = map_key(map);
	if (!base)
		return INVALID_CLASS;
	const void *key = base + subclass;
	struct lockdep_class *cls;
	for_each_hash_entry_acquire(cls, &classhash_table[hash_bucket((u64)key, CLASSHASH_BITS)],
	                            hash_entry) {
		if (cls->key == key)
			return cls;
	}
	return nullptr;
}

// One name shared by several keys is told apart by its version: every
// subclass of one key shares the version of the key's first class, another
// key gets one more than the highest version of its name.
int count_matching_names(const struct lockdep_class *new_class)
{
	const char *base = (const char *)new_class->key - new_class->subclass;
	struct lockdep_class *cls;
	int count = 0;

	if (!new_class->name)
		return 0;
	list_for_each_entry(cls, &all_lock_classes, lock_entry) {
		if (cls->key && (const char *)cls->key - cls->subclass == base)
			return cls->name_version;
		if (cls->name && !strcmp(cls->name, new_class->name) && cls->name_version > count)
			count = cls->name_version;
	}
	return count + 1;
}

void init_class_record(struct lockdep_class *cls, const void *key, const char *name,
                       unsigned int subclass)
{
	INIT_HASH_CHAIN_NODE(&cls->hash_entry);
	INIT_LIST_HEAD(&cls->lock_entry);
	cls->key = key;
	cls->subclass = subclass;
	cls->dep_gen_id = 0;
	cls->usage_mask = 0;
	for (struct trace_buffer &t : cls->usage_traces)
		t = {0, 0, nullptr, 0};
	INIT_LIST_HEAD(&cls->locks_after);
	INIT_LIST_HEAD(&cls->locks_before);
	cls->version = 0;
	cls->ops = 0;
	cls->name = name;
	cls->name_version = 0;
}

// Registers the class of (map, subclass) if it is new and caches it in the
// map (slot 0 for subclass 0 or when `force`d). Interrupts masked.
struct lockdep_class *register_lock_class(struct lockdep_map *map, unsigned int subclass, int force)
{
	struct lockdep_class *cls = look_up_lock_class(map, subclass);

	if (cls == INVALID_CLASS) {
		if (subclass < MAX_LOCKDEP_SUBCLASSES && debug_locks_off()) {
			printk(KERN_ERR "INFO: trying to register non-static key.\n");
			printk(KERN_ERR "the code is fine but needs lockdep annotation.\n");
			printk(KERN_ERR "turning off the locking correctness validator.\n");
			dump_stack();
		}
		return nullptr;
	}
	if (!cls) {
		const void *key = map_key(map) + subclass;
		struct hash_chain_head *head = &classhash_table[hash_bucket((u64)key, CLASSHASH_BITS)];

		if (!graph_lock())
			return nullptr;
		// Another CPU may have registered it meanwhile.
		for_each_hash_entry_acquire(cls, head, hash_entry) {
			if (cls->key == key) {
				graph_unlock();
				goto cache;
			}
		}
		if (nr_lock_classes >= MAX_LOCKDEP_KEYS) {
			if (!debug_locks_off_graph_unlock())
				return nullptr;
			print_lockdep_off("BUG: MAX_LOCKDEP_KEYS too low!");
			dump_stack();
			return nullptr;
		}
		cls = lock_classes + nr_lock_classes;
		init_class_record(cls, key, map->name, subclass);
		cls->name_version = count_matching_names(cls);
		hash_add_head_release(&cls->hash_entry, head);
		list_add_tail_release(&cls->lock_entry, &all_lock_classes);
		__atomic_store_n(&nr_lock_classes, nr_lock_classes + 1, __ATOMIC_RELEASE);
		graph_unlock();
	}
cache:
	if (!subclass || force)
		map->class_cache[0] = cls;
	else if (subclass < 2)
		map->class_cache[subclass] = cls;
	if (DEBUG_LOCKS_WARN_ON(cls->subclass != subclass))
		return nullptr;
	return cls;
}

// Removes a class from the graph and the registry; its record is not
// reused. Graph lock held.
void zap_class(struct lockdep_class *cls)
{
	for (unsigned long i = 0; i < nr_list_entries; i++) {
		if (list_entries[i].dep_class == cls)
			list_del_rcu(&list_entries[i].entry);
	}
	hash_chain_del_rcu(&cls->hash_entry);
	list_del_rcu(&cls->lock_entry);
	WRITE_ONCE(cls->key, nullptr);
	WRITE_ONCE(cls->name, nullptr);
}

bool within(const void *addr, void *start, unsigned long size)
{
	return (unsigned long)addr >= (unsigned long)start &&
	       (unsigned long)addr < (unsigned long)start + size;
}

// ---- The chain cache -------------------------------------------------------------------

unsigned int task_irq_context(const struct task_struct *curr)
{
	return 2 * !!curr->hardirq_context + !!curr->softirq_context;
}

// Whether the new entry starts another interrupt context than the one
// below it (the chain key then starts over).
bool separate_irq_context(const struct task_struct *curr, const struct lockdep_held_lock *hlock)
{
	int depth = curr->lockdep_depth;

	return depth && curr->held_locks[depth - 1].irq_context != hlock->irq_context;
}

// The first held entry of the new entry's interrupt context.
int get_first_held_lock(const struct task_struct *curr, const struct lockdep_held_lock *hlock)
{
	int i;

	for (i = curr->lockdep_depth - 1; i >= 0; i--) {
		if (curr->held_locks[i].irq_context != hlock->irq_context)
			break;
	}
	return i + 1;
}

struct lockdep_chain *lookup_chain_cache(u64 chain_key)
{
	u32 link = __atomic_load_n(&chainhash_table[hash_bucket(chain_key, CHAINHASH_BITS)], __ATOMIC_ACQUIRE);

	while (link) {
		struct lockdep_chain *chain = lock_chains + link - 1;
		if (chain->chain_key == chain_key)
			return chain;
		link = __atomic_load_n(&chain->next, __ATOMIC_ACQUIRE);
	}
	return nullptr;
}

void inc_chains(void)
{
	if (current->hardirq_context)
		nr_hardirq_chains++;
	else if (current->softirq_context)
		nr_softirq_chains++;
	else
		nr_process_chains++;
}

// Adds the chain ending in `hlock` (graph lock held); 0 when the table is
// full (the lock is then dropped and debugging is off).
int add_chain_cache(struct task_struct *curr, struct lockdep_held_lock *hlock, u64 chain_key)
{
	struct lockdep_class *cls = hlock_class(hlock);

	if (DEBUG_LOCKS_WARN_ON(!irqs_disabled()))
		return 0;
	if (unlikely(nr_lock_chains >= MAX_LOCKDEP_CHAINS)) {
		if (!debug_locks_off_graph_unlock())
			return 0;
		print_lockdep_off("BUG: MAX_LOCKDEP_CHAINS too low!");
		dump_stack();
		return 0;
	}
	struct lockdep_chain *chain = lock_chains + nr_lock_chains++;
	int i = get_first_held_lock(curr, hlock);
	unsigned int depth = (unsigned int)(curr->lockdep_depth + 1 - i);

	chain->chain_key = chain_key;
	chain->irq_context = hlock->irq_context;
	chain->depth = depth;
	// A chain whose classes no longer fit keeps base 0 (its slots are not
	// stored); it never points outside the table.
	chain->base = 0;
	if (nr_chain_hlocks + depth <= MAX_LOCKDEP_CHAIN_HLOCKS) {
		chain->base = (unsigned int)nr_chain_hlocks;
		unsigned int j;
		for (j = 0; j < depth - 1; j++, i++)
			chain_hlocks[chain->base + j] = (u16)(curr->held_locks[i].class_idx - 1);
		chain_hlocks[chain->base + j] = (u16)(cls - lock_classes);
	}
	if (nr_chain_hlocks < MAX_LOCKDEP_CHAIN_HLOCKS)
		nr_chain_hlocks += depth;
	u32 *head = &chainhash_table[hash_bucket(chain_key, CHAINHASH_BITS)];
	chain->next = *head;
	__atomic_store_n(head, (u32)(chain - lock_chains) + 1, __ATOMIC_RELEASE);
	inc_chains();
	return 1;
}

// 1 with the graph lock held when the chain is new and was added; 0 when
// it was validated before (or the validator went off).
int lookup_chain_cache_add(struct task_struct *curr, struct lockdep_held_lock *hlock, u64 chain_key)
{
	if (lookup_chain_cache(chain_key))
		return 0;
	if (!graph_lock())
		return 0;
	if (lookup_chain_cache(chain_key)) {
		graph_unlock();
		return 0;
	}
	if (!add_chain_cache(curr, hlock, chain_key))
		return 0;
	return 1;
}

int validate_chain(struct task_struct *curr, struct lockdep_map *map, struct lockdep_held_lock *hlock,
                   int chain_head, u64 chain_key)
{
	if (!hlock->trylock && hlock->check && lookup_chain_cache_add(curr, hlock, chain_key)) {
		int ret = check_deadlock(curr, hlock, map, hlock->read);

		if (!ret)
			return 0;
		// Allowed recursion: the entry counts as a recursive read.
		if (ret == 2)
			hlock->read = LOCKDEP_READ_RECURSIVE;
		if (!chain_head && ret != 2) {
			if (!check_prevs_add(curr, hlock))
				return 0;
		}
		graph_unlock();
	} else if (unlikely(!debug_locks)) {
		return 0;
	}
	return 1;
}

int print_lock_nested_lock_not_held(struct task_struct *curr, struct lockdep_held_lock *hlock)
{
	if (!debug_locks_off())
		return 0;
	report_header("WARNING: Nested lock was not taken");
	printk(KERN_WARNING "%s/%d is trying to lock:\n", curr->comm, curr->pid);
	print_lock(hlock);
	printk(KERN_WARNING "\nbut this task is not holding:\n");
	printk(KERN_WARNING "%s\n", hlock->nest_lock->name);
	printk(KERN_WARNING "\nstack backtrace:\n");
	dump_stack();
	printk(KERN_WARNING "\nother info that might help us debug this:\n");
	print_held_locks(curr);
	printk(KERN_WARNING "\nstack backtrace:\n");
	dump_stack();
	return 0;
}

int print_unlock_imbalance_bug(struct task_struct *curr, struct lockdep_map *map, unsigned long ip)
{
	if (!debug_locks_off())
		return 0;
	report_header("WARNING: bad unlock balance detected!");
	printk(KERN_WARNING "%s/%d is trying to release lock (", curr->comm, curr->pid);
	print_lockdep_map_name(map);
	printk(KERN_CONT ") at:\n");
	printk(KERN_WARNING "[<%p>] %pS\n", (void *)ip, (void *)ip);
	printk(KERN_WARNING "but there are no more locks to release!\n");
	printk(KERN_WARNING "\nother info that might help us debug this:\n");
	print_held_locks(curr);
	printk(KERN_WARNING "\nstack backtrace:\n");
	dump_stack();
	return 0;
}

bool __lock_is_held(struct lockdep_map *map, int read);

// Records and validates one acquisition; 0 when the entry was not pushed.
int __lock_acquire(struct lockdep_map *map, unsigned int subclass, int trylock, int read, int check,
                   int hardirqs_off, struct lockdep_map *nest_lock, unsigned long ip, int references,
                   unsigned int pin_count)
{
	struct task_struct *curr = current;
	struct lockdep_class *cls = nullptr;

	if (unlikely(!debug_locks))
		return 0;
	// With interrupts on, an interrupt could come back into the validator
	// in the middle of this.
	if (DEBUG_LOCKS_WARN_ON(!irqs_disabled()))
		return 0;
	if (!prove_locking || map->key == &__lockdep_no_validate__)
		check = 0;
	if (subclass < 2)
		cls = map->class_cache[subclass];
	if (unlikely(!cls)) {
		cls = register_lock_class(map, subclass, 0);
		if (!cls)
			return 0;
	}
	__atomic_fetch_add(&cls->ops, 1, __ATOMIC_RELAXED);

	int depth = curr->lockdep_depth;
	if (DEBUG_LOCKS_WARN_ON(depth >= MAX_LOCK_DEPTH))
		return 0;

	unsigned int class_idx = (unsigned int)(cls - lock_classes) + 1;
	struct lockdep_held_lock *hlock;

	// Several locks of one class taken under a nest lock fold into one
	// entry with a count.
	if (depth) {
		hlock = curr->held_locks + depth - 1;
		if (hlock->class_idx == class_idx && nest_lock) {
			if (hlock->references) {
				if (DEBUG_LOCKS_WARN_ON(hlock->references == (1 << 12) - 1))
					return 0;
				hlock->references++;
			} else {
				hlock->references = 2;
			}
			return 1;
		}
	}

	hlock = curr->held_locks + depth;
	hlock->class_idx = class_idx;
	hlock->acquire_ip = ip;
	hlock->instance = map;
	hlock->nest_lock = nest_lock;
	hlock->irq_context = task_irq_context(curr);
	hlock->trylock = trylock;
	hlock->read = read;
	hlock->check = check;
	hlock->hardirqs_off = !!hardirqs_off;
	hlock->references = references;
	hlock->pin_count = pin_count;

	if (check && !mark_irqflags(curr, hlock))
		return 0;
	if (!mark_lock(curr, hlock, LOCK_USED))
		return 0;

	if (DEBUG_LOCKS_WARN_ON(class_idx > MAX_LOCKDEP_KEYS))
		return 0;

	u64 chain_key = curr->curr_chain_key;
	int chain_head = 0;
	if (!depth) {
		if (DEBUG_LOCKS_WARN_ON(chain_key != 0))
			return 0;
		chain_head = 1;
	}
	hlock->prev_chain_key = chain_key;
	if (separate_irq_context(curr, hlock)) {
		chain_key = 0;
		chain_head = 1;
	}
	chain_key = iterate_chain_key(chain_key, class_idx);

	if (nest_lock && !__lock_is_held(nest_lock, -1))
		return print_lock_nested_lock_not_held(curr, hlock);

	if (!validate_chain(curr, map, hlock, chain_head, chain_key))
		return 0;

	curr->curr_chain_key = chain_key;
	curr->lockdep_depth++;
	if (unlikely(curr->lockdep_depth >= MAX_LOCK_DEPTH)) {
		if (debug_locks_off()) {
			print_lockdep_off("BUG: MAX_LOCK_DEPTH too low!");
			printk(KERN_DEBUG "depth: %i  max: %lu!\n", curr->lockdep_depth,
			       (unsigned long)MAX_LOCK_DEPTH);
			print_held_locks(curr);
			show_all_held_locks();
			dump_stack();
		}
		return 0;
	}
	if (unlikely((unsigned int)curr->lockdep_depth > max_lockdep_depth))
		max_lockdep_depth = curr->lockdep_depth;
	return 1;
}

// Whether a held entry stands for the map: the same map, or for an entry
// that folds several locks, the map's class.
bool match_held_lock(const struct lockdep_held_lock *hlock, struct lockdep_map *map)
{
	if (hlock->instance == map)
		return true;
	if (hlock->references) {
		struct lockdep_class *cls = map->class_cache[0];

		if (!cls)
			cls = look_up_lock_class(map, 0);
		// A class never registered was never acquired, so not held either.
		if (!cls || cls == INVALID_CLASS)
			return false;
		if (DEBUG_LOCKS_WARN_ON(!hlock->nest_lock))
			return false;
		if (hlock->class_idx == (unsigned int)(cls - lock_classes) + 1)
			return true;
	}
	return false;
}

bool __lock_is_held(struct lockdep_map *map, int read)
{
	struct task_struct *curr = current;

	for (int i = 0; i < curr->lockdep_depth; i++) {
		struct lockdep_held_lock *hlock = curr->held_locks + i;

		if (match_held_lock(hlock, map))
			return read == -1 || hlock->read == (unsigned int)read;
	}
	return false;
}

// The held entry of the map, searched from the top but not across an
// interrupt-context change; null when the task does not hold it.
struct lockdep_held_lock *find_held_lock(struct task_struct *curr, struct lockdep_map *map, int *index)
{
	struct lockdep_held_lock *prev = nullptr;

	for (int i = curr->lockdep_depth - 1; i >= 0; i--) {
		struct lockdep_held_lock *hlock = curr->held_locks + i;

		if (prev && prev->irq_context != hlock->irq_context)
			break;
		if (match_held_lock(hlock, map)) {
			*index = i;
			return hlock;
		}
		prev = hlock;
	}
	return nullptr;
}

// Pushes the entries from `from` up to `depth` again, after the stack was
// cut below them (a release, a class change, a downgrade).
int reacquire_held_locks(struct task_struct *curr, int from, int depth)
{
	for (int i = from; i < depth; i++) {
		struct lockdep_held_lock *hlock = curr->held_locks + i;

		if (!__lock_acquire(hlock->instance, hlock_class(hlock)->subclass, hlock->trylock, hlock->read,
		                    hlock->check, hlock->hardirqs_off, hlock->nest_lock, hlock->acquire_ip,
		                    hlock->references, hlock->pin_count))
			return 0;
	}
	return 1;
}

int __lock_release(struct lockdep_map *map, unsigned long ip)
{
	struct task_struct *curr = current;

	if (unlikely(!debug_locks))
		return 0;
	if (DEBUG_LOCKS_WARN_ON(!irqs_disabled()))
		return 0;
	int depth = curr->lockdep_depth;
	// Nothing held at all: the unlock-imbalance report (a separate debug
	// check first would switch debugging off and so silence the report).
	if (depth <= 0)
		return print_unlock_imbalance_bug(curr, map, ip);

	int i;
	struct lockdep_held_lock *hlock = find_held_lock(curr, map, &i);
	if (!hlock)
		return print_unlock_imbalance_bug(curr, map, ip);

	WARN(hlock->pin_count, "releasing a pinned lock\n");
	if (hlock->references) {
		hlock->references--;
		if (hlock->references)
			return 1;
	}
	curr->lockdep_depth = i;
	curr->curr_chain_key = hlock->prev_chain_key;
	if (!reacquire_held_locks(curr, i + 1, depth))
		return 0;
	if (DEBUG_LOCKS_WARN_ON(curr->lockdep_depth != depth - 1))
		return 0;
	return 1;
}

int __lock_set_class(struct lockdep_map *map, const char *name, struct lockdep_class_key *key,
                     unsigned int subclass, unsigned long ip)
{
	struct task_struct *curr = current;
	int depth = curr->lockdep_depth;

	if (DEBUG_LOCKS_WARN_ON(!depth))
		return 0;
	int i;
	struct lockdep_held_lock *hlock = find_held_lock(curr, map, &i);
	if (!hlock)
		return print_unlock_imbalance_bug(curr, map, ip);

	lockdep_init_map(map, name, key, 0);
	struct lockdep_class *cls = register_lock_class(map, subclass, 0);
	if (!cls)
		return 0;
	hlock->class_idx = (unsigned int)(cls - lock_classes) + 1;
	curr->lockdep_depth = i;
	curr->curr_chain_key = hlock->prev_chain_key;
	if (!reacquire_held_locks(curr, i, depth))
		return 0;
	if (DEBUG_LOCKS_WARN_ON(curr->lockdep_depth != depth))
		return 0;
	return 1;
}

int __lock_downgrade(struct lockdep_map *map, unsigned long ip)
{
	struct task_struct *curr = current;
	int depth = curr->lockdep_depth;

	if (DEBUG_LOCKS_WARN_ON(!depth))
		return 0;
	int i;
	struct lockdep_held_lock *hlock = find_held_lock(curr, map, &i);
	if (!hlock)
		return print_unlock_imbalance_bug(curr, map, ip);

	curr->lockdep_depth = i;
	curr->curr_chain_key = hlock->prev_chain_key;
	WARN(hlock->read, "downgrading a read lock");
	hlock->read = LOCKDEP_READ_SHARED;
	hlock->acquire_ip = ip;
	if (!reacquire_held_locks(curr, i, depth))
		return 0;
	if (DEBUG_LOCKS_WARN_ON(curr->lockdep_depth != depth))
		return 0;
	return 1;
}

struct lockdep_held_lock *find_pinned_entry(struct lockdep_map *map)
{
	struct task_struct *curr = current;

	for (int i = 0; i < curr->lockdep_depth; i++) {
		if (match_held_lock(curr->held_locks + i, map))
			return curr->held_locks + i;
	}
	return nullptr;
}

// Runs fn with interrupts masked and the recursion counter set, unless the
// task is already inside the validator.
template <class Fn> __always_inline void validator_section(Fn fn)
{
	if (unlikely(current->lockdep_recursion))
		return;
	unsigned long flags = arch_local_irq_save();
	current->lockdep_recursion = 1;
	fn(flags);
	current->lockdep_recursion = 0;
	arch_local_irq_restore(flags);
}

} // namespace
} // namespace lockdep

using namespace lockdep;

extern "C" {

void lockdep_init_map(struct lockdep_map *map, const char *name, struct lockdep_class_key *key,
                      int subclass)
{
	map->class_cache[0] = nullptr;
	map->class_cache[1] = nullptr;
	if (DEBUG_LOCKS_WARN_ON(!name)) {
		map->name = "NULL";
		return;
	}
	map->name = name;
	if (DEBUG_LOCKS_WARN_ON(!key))
		return;
	if (!static_obj(key)) {
		printk("BUG: key %p not in .data!\n", (void *)key);
		DEBUG_LOCKS_WARN_ON(1);
		return;
	}
	map->key = key;
	if (unlikely(!debug_locks))
		return;
	if (subclass) {
		if (DEBUG_LOCKS_WARN_ON(current->lockdep_recursion))
			return;
		unsigned long flags = arch_local_irq_save();
		current->lockdep_recursion = 1;
		register_lock_class(map, (unsigned int)subclass, 1);
		current->lockdep_recursion = 0;
		arch_local_irq_restore(flags);
	}
}

void lock_acquire(struct lockdep_map *map, unsigned int subclass, int trylock, int read, int check,
                  struct lockdep_map *nest_lock, unsigned long ip)
{
	validator_section([&](unsigned long flags) {
		trace_lock_acquire(map, subclass, trylock, read, check, nest_lock, ip);
		__lock_acquire(map, subclass, trylock, read, check, arch_irqs_disabled_flags(flags), nest_lock,
		               ip, 0, 0);
	});
}

void lock_release(struct lockdep_map *map, int nested, unsigned long ip)
{
	validator_section([&](unsigned long) {
		trace_lock_release(map, ip);
		__lock_release(map, ip);
	});
}

int lock_is_held_type(struct lockdep_map *map, int read)
{
	int ret = 1;

	validator_section([&](unsigned long) { ret = __lock_is_held(map, read); });
	return ret;
}

void lock_set_class(struct lockdep_map *map, const char *name, struct lockdep_class_key *key,
                    unsigned int subclass, unsigned long ip)
{
	validator_section([&](unsigned long) { __lock_set_class(map, name, key, subclass, ip); });
}

void lock_downgrade(struct lockdep_map *map, unsigned long ip)
{
	validator_section([&](unsigned long) { __lock_downgrade(map, ip); });
}

struct pin_cookie lock_pin_lock(struct lockdep_map *map)
{
	struct pin_cookie cookie = {0};

	validator_section([&](unsigned long) {
		if (unlikely(!debug_locks))
			return;
		struct lockdep_held_lock *hlock = find_pinned_entry(map);
		if (!hlock) {
			WARN(1, "pinning an unheld lock\n");
			return;
		}
		// Sixteen random bits: not guessable, and pins can still nest in
		// the 32-bit count.
		cookie.val = 1 + (prandom_u32() >> 16);
		hlock->pin_count += cookie.val;
	});
	return cookie;
}

void lock_repin_lock(struct lockdep_map *map, struct pin_cookie cookie)
{
	validator_section([&](unsigned long) {
		if (unlikely(!debug_locks))
			return;
		struct lockdep_held_lock *hlock = find_pinned_entry(map);
		if (!hlock) {
			WARN(1, "pinning an unheld lock\n");
			return;
		}
		hlock->pin_count += cookie.val;
	});
}

void lock_unpin_lock(struct lockdep_map *map, struct pin_cookie cookie)
{
	validator_section([&](unsigned long) {
		if (unlikely(!debug_locks))
			return;
		struct lockdep_held_lock *hlock = find_pinned_entry(map);
		if (!hlock) {
			WARN(1, "unpinning an unheld lock\n");
			return;
		}
		if (WARN(!hlock->pin_count, "unpinning an unpinned lock\n"))
			return;
		hlock->pin_count -= cookie.val;
		if (WARN((int)hlock->pin_count < 0, "pin count corrupted\n"))
			hlock->pin_count = 0;
	});
}

void lockdep_off(void) { current->lockdep_recursion++; }

void lockdep_on(void) { current->lockdep_recursion--; }

void lockdep_init_task(struct task_struct *task)
{
	task->curr_chain_key = 0;
	task->lockdep_depth = 0;
	task->lockdep_recursion = 0;
	task->hardirqs_enabled = 0;
	task->softirqs_enabled = 1;
	task->hardirq_context = 0;
	task->softirq_context = 0;
	task->irq_events = 0;
	task->hardirq_enable_event = 0;
	task->hardirq_disable_event = 0;
	task->softirq_enable_event = 0;
	task->softirq_disable_event = 0;
	task->hardirq_enable_ip = 0;
	task->hardirq_disable_ip = 0;
	task->softirq_enable_ip = 0;
	task->softirq_disable_ip = 0;
}

void lockdep_free_key_range(void *start, unsigned long size)
{
	unsigned long flags = arch_local_irq_save();
	int locked = graph_lock();

	for (unsigned long i = 0; i < CLASSHASH_SIZE; i++) {
		struct hash_chain_node *n = classhash_table[i].first;
		while (n) {
			struct lockdep_class *cls = hash_chain_entry(n, struct lockdep_class, hash_entry);
			n = n->next;
			if (within(cls->key, start, size) || within(cls->name, start, size))
				zap_class(cls);
		}
	}
	if (locked)
		graph_unlock();
	arch_local_irq_restore(flags);
	// Lock-free walkers of the buckets and lists may still be on the
	// removed records.
	synchronize_sched();
}

void lockdep_reset_lock(struct lockdep_map *map)
{
	unsigned long flags = arch_local_irq_save();

	// The classes are removed under the graph lock: other CPUs may be
	// adding edges to them.
	if (graph_lock()) {
		for (unsigned int j = 0; j < MAX_LOCKDEP_SUBCLASSES; j++) {
			struct lockdep_class *cls = look_up_lock_class(map, j);
			if (cls && cls != INVALID_CLASS)
				zap_class(cls);
		}
		// None of the map's cached classes may still be registered.
		for (unsigned long i = 0; i < CLASSHASH_SIZE; i++) {
			struct lockdep_class *cls;
			for_each_hash_entry_acquire(cls, &classhash_table[i], hash_entry) {
				if (cls == map->class_cache[0] || cls == map->class_cache[1]) {
					if (debug_locks_off_graph_unlock())
						WARN_ON(1);
					arch_local_irq_restore(flags);
					return;
				}
			}
		}
		graph_unlock();
	}
	arch_local_irq_restore(flags);
}

void lockdep_reset(void)
{
	unsigned long flags = arch_local_irq_save();
	struct task_struct *curr = current;

	curr->curr_chain_key = 0;
	curr->lockdep_depth = 0;
	curr->lockdep_recursion = 0;
	memset(curr->held_locks, 0, sizeof(curr->held_locks));
	// While the validator was off nothing followed the interrupt state:
	// take it from the processor and the preemption count again.
	curr->hardirqs_enabled = !arch_irqs_disabled_flags(flags);
	curr->softirqs_enabled = !softirq_count();
	nr_hardirq_chains = 0;
	nr_softirq_chains = 0;
	nr_process_chains = 0;
	nr_lock_chains = 0;
	nr_chain_hlocks = 0;
	memset(chainhash_table, 0, sizeof(chainhash_table));
	debug_locks = 1;
	arch_local_irq_restore(flags);
}

void lockdep_print_limits(void)
{
	unsigned long bytes = sizeof(lock_classes) + sizeof(classhash_table) + sizeof(list_entries) +
	                      sizeof(lock_chains) + sizeof(chainhash_table) + sizeof(chain_hlocks) +
	                      sizeof(stack_trace);

	printk("Lock dependency validator: every lock class, held-lock chain and interrupt state checked\n");
	printk("... MAX_LOCKDEP_SUBCLASSES:  %lu\n", (unsigned long)MAX_LOCKDEP_SUBCLASSES);
	printk("... MAX_LOCK_DEPTH:          %lu\n", (unsigned long)MAX_LOCK_DEPTH);
	printk("... MAX_LOCKDEP_KEYS:        %lu\n", MAX_LOCKDEP_KEYS);
	printk("... CLASSHASH_SIZE:          %lu\n", CLASSHASH_SIZE);
	printk("... MAX_LOCKDEP_ENTRIES:     %lu\n", MAX_LOCKDEP_ENTRIES);
	printk("... MAX_LOCKDEP_CHAINS:      %lu\n", MAX_LOCKDEP_CHAINS);
	printk("... CHAINHASH_SIZE:          %lu\n", CHAINHASH_SIZE);
	printk(" memory used by lock dependency info: %lu kB\n", bytes / 1024);
	printk(" per task-struct memory footprint: %lu bytes\n",
	       (unsigned long)(sizeof(struct lockdep_held_lock) * MAX_LOCK_DEPTH));
}

} // extern "C"
