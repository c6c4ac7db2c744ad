// The lock validator's own records and tables, shared by its files: the
// class registry and chain cache (lockdep.cpp), the dependency graph
// (lockdep_graph.cpp), the interrupt-state tracking (lockdep_irq.cpp) and
// the report texts (lockdep_report.cpp).
//
// All storage is static and never freed. The large tables are not cleared
// at boot (every record is filled in completely when it is handed out);
// only the counters and hash heads start at zero.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/lockdep.h>
#include <zorva/stacktrace.h>

struct task_struct;

namespace lockdep {

// ---- Limits ----------------------------------------------------------------

constexpr unsigned long MAX_LOCKDEP_KEYS = 8191;
constexpr unsigned int CLASSHASH_BITS = 12;
constexpr unsigned long CLASSHASH_SIZE = 1UL << CLASSHASH_BITS;
constexpr unsigned long MAX_LOCKDEP_ENTRIES = 32768;
constexpr unsigned long MAX_LOCKDEP_CHAINS = 65536;
constexpr unsigned int CHAINHASH_BITS = 15;
constexpr unsigned long CHAINHASH_SIZE = 1UL << CHAINHASH_BITS;
constexpr unsigned long MAX_LOCKDEP_CHAIN_HLOCKS = 327680;
constexpr unsigned long MAX_STACK_TRACE_ENTRIES = 655360;
// Capacity of the breadth-first search queue (one slot stays free).
constexpr unsigned int MAX_CIRCULAR_QUEUE_SIZE = 4096;

// ---- Usage bits ----------------------------------------------------------------
// bit = 4 x state + 2 x direction + read; state 0 hard interrupts, 1 soft;
// direction 0 used in that interrupt, 1 held with it enabled.

enum usage_bit : unsigned int {
	LOCK_USED_IN_HARDIRQ = 0,
	LOCK_USED_IN_HARDIRQ_READ = 1,
	LOCK_ENABLED_HARDIRQ = 2,
	LOCK_ENABLED_HARDIRQ_READ = 3,
	LOCK_USED_IN_SOFTIRQ = 4,
	LOCK_USED_IN_SOFTIRQ_READ = 5,
	LOCK_ENABLED_SOFTIRQ = 6,
	LOCK_ENABLED_SOFTIRQ_READ = 7,
	LOCK_USED = 8,
	LOCK_USAGE_STATES = 9,
};

enum irq_state : unsigned int { STATE_HARDIRQ = 0, STATE_SOFTIRQ = 1 };

// The usage bit that conflicts with `bit`: used-in <-> enabled of the same
// state, in its write form.
constexpr unsigned int exclusive_bit(unsigned int bit) { return (bit ^ 2) & ~1U; }

extern const char *const usage_names[LOCK_USAGE_STATES];

} // namespace lockdep

// ---- Records ----------------------------------------------------------------

struct lockdep_class {
	struct hash_chain_node hash_entry;
	// In the list of all classes, in registration order.
	struct list_head lock_entry;
	// The sub-key address that identifies the class (null once removed).
	const void *key;
	unsigned int subclass;
	// The breadth-first search that last visited the class.
	unsigned int dep_gen_id;
	unsigned long usage_mask;
	// Where each usage was first seen.
	struct trace_buffer usage_traces[lockdep::LOCK_USAGE_STATES];
	// Dependencies: classes taken while this one was held, and the reverse.
	struct list_head locks_after;
	struct list_head locks_before;
	unsigned int version;
	unsigned long ops;
	const char *name;
	int name_version;
};

// One direction of one edge of the dependency graph.
struct lockdep_dependency {
	struct list_head entry;
	struct lockdep_class *dep_class;
	struct trace_buffer trace;
	int distance;
	// The entry the current search reached this one from.
	struct lockdep_dependency *parent;
};

// A validated sequence of held classes. Its hash link is the number of the
// next chain in its bucket plus one (0 ends the bucket): four bytes a link
// keep the 32768 bucket heads small.
struct lockdep_chain {
	unsigned int irq_context : 2;
	unsigned int depth : 6;
	unsigned int base : 24;
	u32 next;
	u64 chain_key;
};

namespace lockdep {

// ---- Tables and counters -----------------------------------------------------

extern struct lockdep_class lock_classes[MAX_LOCKDEP_KEYS];
extern unsigned long nr_lock_classes;
extern struct list_head all_lock_classes;
extern struct lockdep_dependency list_entries[MAX_LOCKDEP_ENTRIES];
extern unsigned long nr_list_entries;
extern struct lockdep_chain lock_chains[MAX_LOCKDEP_CHAINS];
extern unsigned long nr_lock_chains;
extern u16 chain_hlocks[MAX_LOCKDEP_CHAIN_HLOCKS];
extern unsigned long nr_chain_hlocks;
extern unsigned long nr_stack_trace_entries;
extern unsigned int nr_hardirq_chains;
extern unsigned int nr_softirq_chains;
extern unsigned int nr_process_chains;
extern unsigned int max_lockdep_depth;
extern unsigned int max_bfs_queue_depth;

// ---- The chain key --------------------------------------------------------------

constexpr u32 rol32(u32 w, unsigned int s) { return (w << s) | (w >> (32 - s)); }

// Mixes class index `class_idx` into the chain key `key`.
constexpr u64 iterate_chain_key(u64 key, u32 class_idx)
{
	u32 a = class_idx, b = (u32)key, c = (u32)(key >> 32);

	a -= c; a ^= rol32(c, 4);  c += b;
	b -= a; b ^= rol32(a, 6);  a += c;
	c -= b; c ^= rol32(b, 8);  b += a;
	a -= c; a ^= rol32(c, 16); c += b;
	b -= a; b ^= rol32(a, 19); a += c;
	c -= b; c ^= rol32(b, 4);  b += a;
	return (u64)b | ((u64)c << 32);
}

// The top `bits` bits of the value's golden-ratio product: the bucket of a
// class (by sub-key address) or of a chain (by chain key).
constexpr unsigned long hash_bucket(u64 value, unsigned int bits)
{
	return (unsigned long)((value * 0x61c8864680b583ebULL) >> (64 - bits));
}

// Appends a fully built entry to a list walked without the lock: the
// release store orders its contents before it.
static inline void list_add_tail_release(struct list_head *entry, struct list_head *head)
{
	struct list_head *prev = head->prev;

	entry->next = head;
	entry->prev = prev;
	__atomic_store_n(&prev->next, entry, __ATOMIC_RELEASE);
	head->prev = entry;
}

// ---- Breadth-first search (lockdep_bfs.cpp) -------------------------------------

enum class bfs_direction { forwards, backwards };
using bfs_match_fn = bool (*)(struct lockdep_dependency *entry, void *data);

// Result 0 with *target set, 1 when nothing matched, -1 when the queue
// overflowed, -2 when a queued entry has no class. The caller holds the
// graph lock; `source` is an entry for the class to start from (usually
// a root made on the caller's stack, with no parent).
int bfs_search(struct lockdep_dependency *source, void *data, bfs_match_fn match,
               bfs_direction direction, struct lockdep_dependency **target);
// Parent steps from an entry to the root of the search that reached it.
int bfs_depth(const struct lockdep_dependency *entry);
bool class_equal(struct lockdep_dependency *entry, void *data);
bool usage_match(struct lockdep_dependency *entry, void *data);
// Forward and backward dependency counts of a class, the class included
// (interrupts masked, graph lock taken here).
unsigned long count_forward_deps(struct lockdep_class *cls);
unsigned long count_backward_deps(struct lockdep_class *cls);

// ---- Shared between the validator's files ---------------------------------------

static inline struct lockdep_class *hlock_class(const struct lockdep_held_lock *hlock)
{
	if (!hlock->class_idx)
		return nullptr;
	return lock_classes + hlock->class_idx - 1;
}

// The graph lock: a bare queued-spinlock word, taken with interrupts masked
// and never validated. graph_lock fails (0) once lock debugging is off.
int graph_lock(void);
void graph_unlock(void);
// Switches lock debugging off and drops the graph lock; 1 when this call
// switched it off and the caller may report.
int debug_locks_off_graph_unlock(void);
// Captures the caller's stack into the trace table (graph lock held); 0 and
// debugging off when the table is full.
int save_trace(struct trace_buffer *trace);

// Marks usage `bit` on the class of a held entry (lockdep_irq.cpp).
int mark_lock(struct task_struct *curr, struct lockdep_held_lock *hlock, unsigned int bit);
// The interrupt-usage marking of a new acquisition.
int mark_irqflags(struct task_struct *curr, struct lockdep_held_lock *hlock);
// The interrupt-safety test of a new dependency prev -> next (graph lock
// held); 0 means reported (and the lock dropped).
int check_prev_add_irq(struct task_struct *curr, struct lockdep_held_lock *prev,
                       struct lockdep_held_lock *next);
// The same-class test and the dependencies of a new chain (graph lock held).
int check_deadlock(struct task_struct *curr, struct lockdep_held_lock *next,
                   struct lockdep_map *next_instance, int read);
int check_prevs_add(struct task_struct *curr, struct lockdep_held_lock *next);
// The search-error report (graph lock held): always 0.
int print_bfs_bug(int ret);

// ---- Report building blocks (lockdep_report.cpp) ----------------------------------

// "\n", the "=" line, the title, the kernel identification, the "-" line.
__printf(1, 2) void report_header(const char *fmt, ...);
void print_lock_name(const struct lockdep_class *cls);
void print_class_with_usage(const struct lockdep_class *cls);
void print_lock(const struct lockdep_held_lock *hlock);
void print_held_locks(struct task_struct *task);
void print_lockdep_map_name(const struct lockdep_map *map);
void print_kernel_ident(void);
void print_context_line(struct task_struct *curr, const char *tail);
void print_lock_trace(const struct trace_buffer *trace, int spaces);
// The exhaustion message: "%s\n" at debug level and the switch-off line.
void print_lockdep_off(const char *bug_msg);
void print_shortest_lock_dependencies(struct lockdep_dependency *leaf, struct lockdep_dependency *root);
void print_irq_lock_scenario(const struct lockdep_class *safe, const struct lockdep_class *unsafe,
                             const struct lockdep_class *prev, const struct lockdep_class *next);
// The held locks of every task. The depth-limit report calls it after it
// switched lock debugging off (debug_show_all_locks refuses then).
void show_all_held_locks(void);
// A trace of the current stack for a report's root entry, kept outside the
// trace table (lock debugging is off by then).
void save_report_trace(struct trace_buffer *trace);

} // namespace lockdep
