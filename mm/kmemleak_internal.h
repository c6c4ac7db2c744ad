// The leak detector's records and the interfaces between its files (the
// object tree and scan, the scan roots, the scan thread and the debugfs
// file); not used outside mm/.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/rbtree.h>
#include <zorva/rcupdate.h>
#include <zorva/spinlock_types.h>
#include <zorva/atomic.h>
#include <zorva/mutex.h>
#include <zorva/seq_file.h>

struct work_item;
struct file;

#define KMEMLEAK_TRACE_DEPTH 16

// Object flags.
#define OBJECT_ALLOCATED 0x1 // the block is live
#define OBJECT_REPORTED 0x2  // reported as a leak
#define OBJECT_NO_SCAN 0x4   // the block holds no pointers

// min_count values: never reported but scanned, and neither.
#define KMEMLEAK_GREY 0
#define KMEMLEAK_BLACK -1

struct kmemleak_object {
	spinlock_t lock;
	unsigned int flags;
	struct list_head object_list; // every object, in creation order (RCU)
	struct list_head gray_list;   // the scan's work list
	struct rb_tree_node rb_node;  // the address tree
	struct rcu_head rcu;
	atomic_t use_count;           // freed when it drops to 0
	unsigned long pointer;
	size_t size;
	// A second block that receives a reference whenever this one is found
	// referenced after it is already gray.
	unsigned long excess_ref;
	int min_count;  // references needed
	int count;      // references found in the current scan
	u32 checksum;   // CRC-32 of the block at the previous scan
	struct list_head area_list;   // when not empty, only these are scanned
	unsigned long trace[KMEMLEAK_TRACE_DEPTH];
	unsigned int trace_len;
	unsigned long jiffies;        // allocation time
	int pid;
	char comm[16];
};

struct kmemleak_scan_area {
	struct list_head node;
	unsigned long start;
	size_t size;
};

__BEGIN_C
// State of the detector: tracking and free tracking on, set up (late
// initcall done), an error turned it off, the early log active, "on" given,
// leaks reported, a warning printed (replay); the minimum age of a
// reported block and the scan period (jiffies), the last scan's time, and
// whether task stacks are scanned.
extern int kmemleak_enabled;
extern int kmemleak_free_enabled;
extern int kmemleak_initialized;
extern int kmemleak_error;
extern int kmemleak_early_log;
extern int kmemleak_skip_disable;
extern int kmemleak_found_leaks;
extern int kmemleak_warning;
extern unsigned long kmemleak_min_age;
extern unsigned long kmemleak_scan_period;
extern unsigned long kmemleak_last_scan;
extern int kmemleak_stack_scan;
// Serialises scans, file reads and commands.
extern struct mutex kmemleak_scan_mutex;
extern struct list_head kmemleak_object_list;
extern struct task_struct *kmemleak_scan_thread_task;

// Turns the detector off (only the first call acts).
void kmemleak_shutdown(void);
// The work that stops scanning and frees the objects after a shutdown.
struct work_item *kmemleak_cleanup_work(void);
// The debugfs file: its iterator, and one written command (0 or an error).
extern const struct seq_operations kmemleak_seq_ops;
int kmemleak_command(const char *buf);
// One full scan (caller holds kmemleak_scan_mutex): the new leaks found.
int kmemleak_full_scan(void);
// Searches [start, end) for pointers into tracked blocks; scanned is the
// object being scanned (its own references do not count), or null.
void kmemleak_scan_block(const void *start, const void *end, struct kmemleak_object *scanned);
// The same in 4 KiB pieces, yielding between them.
void kmemleak_scan_large_block(const void *start, const void *end);
// Scans the roots: the kernel's data, the per-CPU copies of the static
// per-CPU data, the page records and the task stacks.
void kmemleak_scan_roots(void);
// The object holding ptr with a reference taken, or null; and the put.
struct kmemleak_object *kmemleak_object_get(unsigned long ptr, bool alias);
void kmemleak_object_put(struct kmemleak_object *object);
bool kmemleak_object_unreferenced(struct kmemleak_object *object);
// Prints an object's information.
void kmemleak_object_dump(struct kmemleak_object *object);
// "clear": reported leaks become gray, the found-leaks flag goes.
void kmemleak_clear(void);
// Forgets every object.
void kmemleak_free_all_objects(void);
// Gives the early log's memory back once the log has ended.
void kmemleak_early_log_release(void);
// The scan thread (caller holds kmemleak_scan_mutex).
void kmemleak_start_scan_thread(void);
void kmemleak_stop_scan_thread(void);
// The file's write: one command of at most 63 bytes; the size, or an
// error.
ssize_t kmemleak_write(struct file *file, const char *user_buf, size_t size, long long *ppos);
int kmemleak_late_setup(void);
// The boot option "kmemleak": "on" or "off"; 0 or -EINVAL.
int kmemleak_boot_option(char *str);
__END_C
