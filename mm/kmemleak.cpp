// The memory leak detector. Every tracked block is an object in an address
// tree with its allocation trace; a scan works like a tracing collector:
// the roots (kernel data, per-CPU data, page records, task stacks) and every
// object found referenced often enough (gray) are searched word by word for
// pointers into tracked blocks; a block still unreferenced (white) at the
// end, old enough and unchanged since the last scan, is reported. Before
// the slab allocator works the annotations go to an early log that is
// replayed at set-up; the detector only runs with "kmemleak=on".
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/string.h>
#include <zorva/printk.h>
#include <zorva/rbtree.h>
#include <zorva/list.h>
#include <zorva/rcupdate.h>
#include <zorva/spinlock.h>
#include <zorva/rwlock.h>
#include <zorva/mutex.h>
#include <zorva/atomic.h>
#include <zorva/sched.h>
#include <zorva/jiffies.h>
#include <zorva/stacktrace.h>
#include <zorva/crc32.h>
#include <zorva/slab.h>
#include <zorva/workqueue.h>
#include <zorva/kthread.h>
#include <zorva/cpumask.h>
#include <zorva/percpu.h>
#include <zorva/vmalloc.h>
#include <zorva/kmemleak.h>
#include <zorva/memblock.h>
#include <zorva/memory_model.h>
#include <asm/irqflags.h>
#include <asm/memory.h>
#include "kmemleak_internal.h"

#undef pr_fmt
#define pr_fmt(fmt) "kmemleak: " fmt

extern "C" {

// The detector's state; see kmemleak_internal.h.
LIST_HEAD(kmemleak_object_list);
int kmemleak_enabled;
int kmemleak_free_enabled;
int kmemleak_initialized;
int kmemleak_error;
int kmemleak_early_log = 1;
int kmemleak_skip_disable;
int kmemleak_found_leaks;
int kmemleak_warning;
unsigned long kmemleak_min_age = 500;
unsigned long kmemleak_scan_period = 60000;
unsigned long kmemleak_last_scan;
int kmemleak_stack_scan = 1;
DEFINE_MUTEX(kmemleak_scan_mutex);
struct task_struct *kmemleak_scan_thread_task;

}

namespace {

constexpr int kMaxTrace = KMEMLEAK_TRACE_DEPTH;
constexpr size_t kScanChunk = 4096;

// The object tree and list, the address window they cover and the scan's
// work list.
struct rb_tree_root object_tree_root = RB_ROOT;
unsigned long min_addr = ~0UL;
unsigned long max_addr;
LIST_HEAD(gray_list);
DEFINE_RWLOCK(kmemleak_lock);

struct kmem_cache *object_cache;
struct kmem_cache *scan_area_cache;

// ---- The early log ----

enum early_op {
	KMEMLEAK_ALLOC,
	KMEMLEAK_ALLOC_PERCPU,
	KMEMLEAK_FREE,
	KMEMLEAK_FREE_PART,
	KMEMLEAK_FREE_PERCPU,
	KMEMLEAK_NOT_LEAK,
	KMEMLEAK_IGNORE,
	KMEMLEAK_SCAN_AREA,
	KMEMLEAK_NO_SCAN,
	KMEMLEAK_SET_EXCESS_REF,
};

struct early_log {
	int op_type;
	int min_count;
	const void *ptr;
	// The size, or the excess reference of KMEMLEAK_SET_EXCESS_REF.
	unsigned long size;
	unsigned long trace[kMaxTrace];
	unsigned int trace_len;
};

constexpr int kEarlyLogSize = 20000;
int crt_early_log;

// The log lives in a section of its own at the end of the image that the
// boot does not clear (only the count needs a start value); its memory is
// given to the page allocator when the log ends.
__section(".kmemleak_log") __used struct early_log kmemleak_early_log_entries[kEarlyLogSize];

void cleanup_work_fn(struct work_item *work);
DECLARE_WORK(cleanup_work, cleanup_work_fn);

unsigned int save_trace(unsigned long *trace)
{
	struct trace_buffer buf = {0, kMaxTrace, trace, 2};
	save_stack_trace(&buf);
	return buf.nr_entries;
}

bool color_white(const struct kmemleak_object *object)
{
	return object->count != KMEMLEAK_BLACK && object->count < object->min_count;
}

bool color_gray(const struct kmemleak_object *object)
{
	return object->min_count != KMEMLEAK_BLACK && object->count >= object->min_count;
}

gfp_t gfp_kmemleak_mask(gfp_t gfp)
{
	return (gfp & (GFP_KERNEL | GFP_ATOMIC)) | __GFP_NORETRY | __GFP_NOMEMALLOC | __GFP_NOWARN;
}

void kmemleak_warn_dump() { dump_stack(); }

#define kmemleak_warn(fmt, ...)                   \
	do {                                          \
		pr_warn(fmt, ##__VA_ARGS__);              \
		kmemleak_warn_dump();                     \
		kmemleak_warning = 1;                     \
	} while (0)

void print_trace(const unsigned long *trace, unsigned int len, int indent)
{
	for (unsigned int i = 0; i < len; i++)
		printk(KERN_NOTICE "%*s[<%p>] %pS\n", indent, "", (void *)trace[i], (void *)trace[i]);
}

bool get_object(struct kmemleak_object *object)
{
	int old = atomic_read(&object->use_count);
	while (old) {
		int seen = atomic_cmpxchg(&object->use_count, old, old + 1);
		if (seen == old)
			return true;
		old = seen;
	}
	return false;
}

void free_object_rcu(struct rcu_head *rcu)
{
	auto object = container_of(rcu, struct kmemleak_object, rcu);
	struct kmemleak_scan_area *area, *tmp;
	list_for_each_entry_safe(area, tmp, &object->area_list, node)
		kmem_cache_free(scan_area_cache, area);
	kmem_cache_free(object_cache, object);
}

void put_object(struct kmemleak_object *object)
{
	if (!atomic_dec_and_test(&object->use_count))
		return;
	// Only a deleted object loses its last reference.
	WARN_ON(object->flags & OBJECT_ALLOCATED);
	call_rcu(&object->rcu, free_object_rcu);
}

// The object holding ptr (caller holds kmemleak_lock); an object found by
// an address inside it counts only when aliases are allowed.
struct kmemleak_object *lookup_object(unsigned long ptr, bool alias)
{
	struct rb_tree_node *rb = object_tree_root.node;
	while (rb) {
		auto object = rb_entry(rb, struct kmemleak_object, rb_node);
		if (ptr < object->pointer) {
			rb = rb->left;
		} else if (object->pointer + object->size <= ptr) {
			rb = rb->right;
		} else if (object->pointer == ptr || alias) {
			return object;
		} else {
			kmemleak_warn("Found object by alias at 0x%08lx\n", ptr);
			kmemleak_object_dump(object);
			break;
		}
	}
	return nullptr;
}

struct kmemleak_object *find_and_get_object(unsigned long ptr, bool alias)
{
	unsigned long flags;
	rcu_read_lock();
	read_lock_irqsave(&kmemleak_lock, flags);
	struct kmemleak_object *object = lookup_object(ptr, alias);
	read_unlock_irqrestore(&kmemleak_lock, flags);
	if (object && !get_object(object))
		object = nullptr;
	rcu_read_unlock();
	return object;
}

struct kmemleak_object *find_and_remove_object(unsigned long ptr, bool alias)
{
	unsigned long flags;
	write_lock_irqsave(&kmemleak_lock, flags);
	struct kmemleak_object *object = lookup_object(ptr, alias);
	if (object) {
		rb_erase(&object->rb_node, &object_tree_root);
		list_del_rcu(&object->object_list);
	}
	write_unlock_irqrestore(&kmemleak_lock, flags);
	return object;
}

struct kmemleak_object *create_object(unsigned long ptr, size_t size, int min_count, gfp_t gfp)
{
	auto object = (struct kmemleak_object *)kmem_cache_alloc(object_cache, gfp_kmemleak_mask(gfp));
	if (!object) {
		pr_warn("Cannot allocate a kmemleak_object structure\n");
		kmemleak_shutdown();
		return nullptr;
	}
	INIT_LIST_HEAD(&object->object_list);
	INIT_LIST_HEAD(&object->gray_list);
	INIT_LIST_HEAD(&object->area_list);
	spin_lock_init(&object->lock);
	atomic_set(&object->use_count, 1);
	object->flags = OBJECT_ALLOCATED;
	object->pointer = ptr;
	object->size = size;
	object->excess_ref = 0;
	object->min_count = min_count;
	object->count = 0;
	object->jiffies = jiffies;
	object->checksum = 0;

	int pc = preempt_count();
	if (pc & HARDIRQ_MASK) {
		object->pid = 0;
		strscpy(object->comm, "hardirq", sizeof(object->comm));
	} else if (pc & SOFTIRQ_OFFSET) {
		object->pid = 0;
		strscpy(object->comm, "softirq", sizeof(object->comm));
	} else {
		object->pid = current->pid;
		strscpy(object->comm, current->comm, sizeof(object->comm));
	}
	object->trace_len = save_trace(object->trace);

	unsigned long flags;
	write_lock_irqsave(&kmemleak_lock, flags);
	min_addr = min(min_addr, ptr);
	max_addr = max(max_addr, ptr + size);
	struct rb_tree_node **link = &object_tree_root.node, *parent_node = nullptr;
	while (*link) {
		parent_node = *link;
		auto parent = rb_entry(parent_node, struct kmemleak_object, rb_node);
		if (ptr + size <= parent->pointer) {
			link = &parent_node->left;
		} else if (parent->pointer + parent->size <= ptr) {
			link = &parent_node->right;
		} else {
			kmemleak_warn("Cannot insert 0x%lx into the object search tree (overlaps existing)\n", ptr);
			kmemleak_shutdown();
			// The parent cannot go away while kmemleak_lock is held.
			kmemleak_object_dump(parent);
			kmem_cache_free(object_cache, object);
			object = nullptr;
			goto out;
		}
	}
	rb_link_node(&object->rb_node, parent_node, link);
	rb_insert_color(&object->rb_node, &object_tree_root);
	list_add_rcu(&object->object_list, kmemleak_object_list.prev);
out:
	write_unlock_irqrestore(&kmemleak_lock, flags);
	return object;
}

void delete_object(struct kmemleak_object *object)
{
	unsigned long flags;
	WARN_ON(!(object->flags & OBJECT_ALLOCATED));
	WARN_ON(atomic_read(&object->use_count) < 1);
	// The scan may still hold the object: it sees the cleared flag.
	spin_lock_irqsave(&object->lock, flags);
	object->flags &= ~OBJECT_ALLOCATED;
	spin_unlock_irqrestore(&object->lock, flags);
	put_object(object);
}

void delete_object_full(unsigned long ptr)
{
	struct kmemleak_object *object = find_and_remove_object(ptr, false);
	// Blocks the detector never heard of are freed silently.
	if (object)
		delete_object(object);
}

void delete_object_part(unsigned long ptr, size_t size)
{
	struct kmemleak_object *object = find_and_remove_object(ptr, true);
	if (!object)
		return;
	unsigned long start = object->pointer, end = object->pointer + object->size;
	if (ptr > start)
		create_object(start, ptr - start, object->min_count, GFP_KERNEL);
	if (ptr + size < end)
		create_object(ptr + size, end - ptr - size, object->min_count, GFP_KERNEL);
	delete_object(object);
}

void paint_ptr(unsigned long ptr, int color)
{
	struct kmemleak_object *object = find_and_get_object(ptr, false);
	if (!object) {
		kmemleak_warn("Trying to color unknown object at 0x%08lx as %s\n", ptr,
		              color == KMEMLEAK_GREY ? "Grey" : color == KMEMLEAK_BLACK ? "Black" : "Unknown");
		return;
	}
	unsigned long flags;
	spin_lock_irqsave(&object->lock, flags);
	object->min_count = color;
	if (color == KMEMLEAK_BLACK)
		object->flags |= OBJECT_NO_SCAN;
	spin_unlock_irqrestore(&object->lock, flags);
	put_object(object);
}

void add_scan_area(unsigned long ptr, size_t size, gfp_t gfp)
{
	struct kmemleak_object *object = find_and_get_object(ptr, true);
	if (!object) {
		kmemleak_warn("Adding scan area to unknown object at 0x%08lx\n", ptr);
		return;
	}
	auto area = (struct kmemleak_scan_area *)kmem_cache_alloc(scan_area_cache, gfp_kmemleak_mask(gfp));
	if (!area) {
		pr_warn("Cannot allocate a scan area\n");
		put_object(object);
		return;
	}
	unsigned long flags;
	spin_lock_irqsave(&object->lock, flags);
	if (size == ~(size_t)0) {
		size = object->pointer + object->size - ptr;
	} else if (ptr + size > object->pointer + object->size) {
		kmemleak_warn("Scan area larger than object 0x%08lx\n", ptr);
		kmemleak_object_dump(object);
		kmem_cache_free(scan_area_cache, area);
		spin_unlock_irqrestore(&object->lock, flags);
		put_object(object);
		return;
	}
	area->start = ptr;
	area->size = size;
	list_add(&area->node, &object->area_list);
	spin_unlock_irqrestore(&object->lock, flags);
	put_object(object);
}

void object_set_excess_ref(unsigned long ptr, unsigned long excess_ref)
{
	struct kmemleak_object *object = find_and_get_object(ptr, false);
	if (!object) {
		kmemleak_warn("Setting excess_ref on unknown object at 0x%08lx\n", ptr);
		return;
	}
	unsigned long flags;
	spin_lock_irqsave(&object->lock, flags);
	object->excess_ref = excess_ref;
	spin_unlock_irqrestore(&object->lock, flags);
	put_object(object);
}

void object_no_scan(unsigned long ptr)
{
	struct kmemleak_object *object = find_and_get_object(ptr, false);
	if (!object) {
		kmemleak_warn("Not scanning unknown object at 0x%08lx\n", ptr);
		return;
	}
	unsigned long flags;
	spin_lock_irqsave(&object->lock, flags);
	object->flags |= OBJECT_NO_SCAN;
	spin_unlock_irqrestore(&object->lock, flags);
	put_object(object);
}

void log_early(int op_type, const void *ptr, unsigned long size, int min_count)
{
	if (unlikely(kmemleak_error)) {
		crt_early_log++;
		return;
	}
	if (crt_early_log >= kEarlyLogSize) {
		crt_early_log++;
		kmemleak_shutdown();
		return;
	}
	unsigned long flags = arch_local_irq_save();
	struct early_log *log = &kmemleak_early_log_entries[crt_early_log];
	log->op_type = op_type;
	log->ptr = ptr;
	log->size = size;
	log->min_count = min_count;
	log->trace_len = save_trace(log->trace);
	crt_early_log++;
	arch_local_irq_restore(flags);
}

bool tracking_ptr(const void *ptr) { return kmemleak_enabled && ptr && !IS_ERR(ptr); }
bool free_tracking_ptr(const void *ptr) { return kmemleak_free_enabled && ptr && !IS_ERR(ptr); }

// ---- Scanning ----

bool scan_should_stop()
{
	if (!kmemleak_enabled)
		return true;
	// A user task stops for a signal, a kernel thread when told to.
	if (current->mm)
		return signal_pending(current);
	return kthread_should_stop();
}

// Counts one reference to a white object; one that turns gray is queued
// for scanning (caller holds the object's lock).
void update_refs(struct kmemleak_object *object)
{
	if (!color_white(object))
		return;
	object->count++;
	if (color_gray(object)) {
		WARN_ON(!get_object(object));
		list_add_tail(&object->gray_list, &gray_list);
	}
}

bool update_checksum(struct kmemleak_object *object)
{
	u32 old = object->checksum;
	object->checksum = crc32_le(0, (const void *)object->pointer, object->size);
	return object->checksum != old;
}

} // namespace

extern "C" void kmemleak_scan_block(const void *_start, const void *_end, struct kmemleak_object *scanned)
{
	const unsigned long *start = (const unsigned long *)ALIGN((unsigned long)_start, sizeof(long));
	const unsigned long *end = (const unsigned long *)((unsigned long)_end - (sizeof(long) - 1));
	unsigned long flags;

	read_lock_irqsave(&kmemleak_lock, flags);
	for (const unsigned long *ptr = start; ptr < end; ptr++) {
		if (scan_should_stop())
			break;
		unsigned long pointer = READ_ONCE(*ptr);
		if (pointer < min_addr || pointer >= max_addr)
			continue;
		struct kmemleak_object *object = lookup_object(pointer, true);
		if (!object || object == scanned)
			continue;

		// One nesting level: the scanned object's lock may be held.
		unsigned long excess_ref = 0;
		spin_lock_nested(&object->lock, 1);
		if (color_gray(object))
			excess_ref = object->excess_ref;
		else
			update_refs(object);
		spin_unlock(&object->lock);

		if (excess_ref) {
			object = lookup_object(excess_ref, false);
			if (!object || object == scanned)
				continue;
			spin_lock_nested(&object->lock, 1);
			update_refs(object);
			spin_unlock(&object->lock);
		}
	}
	read_unlock_irqrestore(&kmemleak_lock, flags);
}

extern "C" void kmemleak_scan_large_block(const void *start, const void *end)
{
	while (start < end) {
		const void *next = (const char *)start + min((size_t)((const char *)end - (const char *)start), kScanChunk);
		kmemleak_scan_block(start, next, nullptr);
		start = next;
		cond_resched();
	}
}

namespace {

void scan_object(struct kmemleak_object *object)
{
	unsigned long flags;
	spin_lock_irqsave(&object->lock, flags);
	if ((object->flags & OBJECT_NO_SCAN) || !(object->flags & OBJECT_ALLOCATED))
		goto out;
	if (list_empty(&object->area_list)) {
		const char *start = (const char *)object->pointer;
		const char *end = start + object->size;
		for (;;) {
			const char *next = start + min((size_t)(end - start), kScanChunk);
			kmemleak_scan_block(start, next, object);
			start = next;
			if (start >= end)
				break;
			spin_unlock_irqrestore(&object->lock, flags);
			cond_resched();
			spin_lock_irqsave(&object->lock, flags);
			// Freed meanwhile: the rest is not ours to read.
			if (!(object->flags & OBJECT_ALLOCATED))
				break;
		}
	} else {
		struct kmemleak_scan_area *area;
		list_for_each_entry(area, &object->area_list, node)
			kmemleak_scan_block((const void *)area->start, (const void *)(area->start + area->size), object);
	}
out:
	spin_unlock_irqrestore(&object->lock, flags);
}

// Scans every gray object, including those that turn gray meanwhile.
void scan_gray_list()
{
	auto object = list_entry(gray_list.next, struct kmemleak_object, gray_list);
	while (&object->gray_list != &gray_list) {
		cond_resched();
		if (!scan_should_stop())
			scan_object(object);
		auto next = list_entry(object->gray_list.next, struct kmemleak_object, gray_list);
		list_del(&object->gray_list);
		put_object(object);
		object = next;
	}
	WARN_ON(!list_empty(&gray_list));
}

bool unreferenced_object(struct kmemleak_object *object)
{
	return color_white(object) && (object->flags & OBJECT_ALLOCATED) &&
	       time_before_eq(object->jiffies + kmemleak_min_age, kmemleak_last_scan);
}

} // namespace

extern "C" {

void kmemleak_object_dump(struct kmemleak_object *object)
{
	pr_notice("Object 0x%08lx (size %zu):\n", object->pointer, object->size);
	pr_notice("  comm \"%s\", pid %d, jiffies %lu\n", object->comm, object->pid, object->jiffies);
	pr_notice("  min_count = %d\n", object->min_count);
	pr_notice("  count = %d\n", object->count);
	pr_notice("  flags = 0x%x\n", object->flags);
	pr_notice("  checksum = %u\n", object->checksum);
	pr_notice("  backtrace:\n");
	print_trace(object->trace, object->trace_len, 4);
}

int kmemleak_full_scan(void)
{
	struct kmemleak_object *object;
	unsigned long flags;
	int new_leaks = 0;

	kmemleak_last_scan = jiffies;

	// Start over: counts back to 0, the always-gray objects queued.
	rcu_read_lock();
	list_for_each_entry_rcu(object, &kmemleak_object_list, object_list) {
		spin_lock_irqsave(&object->lock, flags);
		object->count = 0;
		if (color_gray(object) && get_object(object))
			list_add_tail(&object->gray_list, &gray_list);
		spin_unlock_irqrestore(&object->lock, flags);
	}
	rcu_read_unlock();

	kmemleak_scan_roots();
	scan_gray_list();

	// White objects whose contents changed since the last scan may be in
	// the middle of being linked in: gray for this scan.
	rcu_read_lock();
	list_for_each_entry_rcu(object, &kmemleak_object_list, object_list) {
		spin_lock_irqsave(&object->lock, flags);
		if (color_white(object) && (object->flags & OBJECT_ALLOCATED) && update_checksum(object) &&
		    get_object(object)) {
			object->count = object->min_count;
			list_add_tail(&object->gray_list, &gray_list);
		}
		spin_unlock_irqrestore(&object->lock, flags);
	}
	rcu_read_unlock();
	scan_gray_list();

	// An interrupted scan reports nothing.
	if (scan_should_stop())
		return 0;

	rcu_read_lock();
	list_for_each_entry_rcu(object, &kmemleak_object_list, object_list) {
		spin_lock_irqsave(&object->lock, flags);
		if (unreferenced_object(object) && !(object->flags & OBJECT_REPORTED)) {
			object->flags |= OBJECT_REPORTED;
			new_leaks++;
		}
		spin_unlock_irqrestore(&object->lock, flags);
	}
	rcu_read_unlock();

	if (new_leaks) {
		kmemleak_found_leaks = 1;
		pr_info("%d new suspected memory leaks (see /sys/kernel/debug/kmemleak)\n", new_leaks);
	}
	return new_leaks;
}

bool kmemleak_object_unreferenced(struct kmemleak_object *object) { return unreferenced_object(object); }

struct kmemleak_object *kmemleak_object_get(unsigned long ptr, bool alias)
{
	return find_and_get_object(ptr, alias);
}

void kmemleak_object_put(struct kmemleak_object *object) { put_object(object); }

void kmemleak_clear(void)
{
	struct kmemleak_object *object;
	unsigned long flags;
	rcu_read_lock();
	list_for_each_entry_rcu(object, &kmemleak_object_list, object_list) {
		spin_lock_irqsave(&object->lock, flags);
		if ((object->flags & OBJECT_REPORTED) && unreferenced_object(object))
			object->min_count = KMEMLEAK_GREY;
		spin_unlock_irqrestore(&object->lock, flags);
	}
	rcu_read_unlock();
	kmemleak_found_leaks = 0;
}

void kmemleak_free_all_objects(void)
{
	struct kmemleak_object *object, *tmp;
	// Not under RCU: nothing else changes the list once tracking is off.
	list_for_each_entry_safe(object, tmp, &kmemleak_object_list, object_list)
		delete_object_full(object->pointer);
}

// ---- Annotations ----

void kmemleak_alloc(const void *ptr, size_t size, int min_count, gfp_t gfp)
{
	if (tracking_ptr(ptr))
		create_object((unsigned long)ptr, size, min_count, gfp);
	else if (kmemleak_early_log)
		log_early(KMEMLEAK_ALLOC, ptr, size, min_count);
}

void kmemleak_alloc_percpu(const void __percpu *ptr, size_t size, gfp_t gfp)
{
	// Per-CPU blocks are never reported: they are reached through the
	// per-CPU offsets, which are no pointers.
	if (tracking_ptr(ptr)) {
		unsigned int cpu;
		for_each_possible_cpu(cpu)
			create_object((unsigned long)per_cpu_ptr(ptr, cpu), size, 0, gfp);
	} else if (kmemleak_early_log) {
		log_early(KMEMLEAK_ALLOC_PERCPU, ptr, size, 0);
	}
}

void kmemleak_vmalloc(const struct vm_kernel_area *area, size_t size, gfp_t gfp)
{
	// The area record points at the block: that is one reference, and a
	// reference to the record counts for the block as well.
	if (kmemleak_enabled) {
		create_object((unsigned long)area->addr, size, 2, gfp);
		object_set_excess_ref((unsigned long)area, (unsigned long)area->addr);
	} else if (kmemleak_early_log) {
		log_early(KMEMLEAK_ALLOC, area->addr, size, 2);
		log_early(KMEMLEAK_SET_EXCESS_REF, area, (unsigned long)area->addr, 0);
	}
}

void kmemleak_free(const void *ptr)
{
	if (free_tracking_ptr(ptr))
		delete_object_full((unsigned long)ptr);
	else if (kmemleak_early_log)
		log_early(KMEMLEAK_FREE, ptr, 0, 0);
}

void kmemleak_free_part(const void *ptr, size_t size)
{
	if (tracking_ptr(ptr))
		delete_object_part((unsigned long)ptr, size);
	else if (kmemleak_early_log)
		log_early(KMEMLEAK_FREE_PART, ptr, size, 0);
}

void kmemleak_free_percpu(const void __percpu *ptr)
{
	if (free_tracking_ptr(ptr)) {
		unsigned int cpu;
		for_each_possible_cpu(cpu)
			delete_object_full((unsigned long)per_cpu_ptr(ptr, cpu));
	} else if (kmemleak_early_log) {
		log_early(KMEMLEAK_FREE_PERCPU, ptr, 0, 0);
	}
}

void kmemleak_update_trace(const void *ptr)
{
	if (!tracking_ptr(ptr))
		return;
	struct kmemleak_object *object = find_and_get_object((unsigned long)ptr, true);
	if (!object)
		return;
	unsigned long flags;
	spin_lock_irqsave(&object->lock, flags);
	object->trace_len = save_trace(object->trace);
	spin_unlock_irqrestore(&object->lock, flags);
	put_object(object);
}

void kmemleak_not_leak(const void *ptr)
{
	if (tracking_ptr(ptr))
		paint_ptr((unsigned long)ptr, KMEMLEAK_GREY);
	else if (kmemleak_early_log)
		log_early(KMEMLEAK_NOT_LEAK, ptr, 0, 0);
}

void kmemleak_ignore(const void *ptr)
{
	if (tracking_ptr(ptr))
		paint_ptr((unsigned long)ptr, KMEMLEAK_BLACK);
	else if (kmemleak_early_log)
		log_early(KMEMLEAK_IGNORE, ptr, 0, 0);
}

void kmemleak_scan_area(const void *ptr, size_t size, gfp_t gfp)
{
	if (tracking_ptr(ptr) && size)
		add_scan_area((unsigned long)ptr, size, gfp);
	else if (kmemleak_early_log)
		log_early(KMEMLEAK_SCAN_AREA, ptr, size, 0);
}

void kmemleak_no_scan(const void *ptr)
{
	if (tracking_ptr(ptr))
		object_no_scan((unsigned long)ptr);
	else if (kmemleak_early_log)
		log_early(KMEMLEAK_NO_SCAN, ptr, 0, 0);
}

void kmemleak_alloc_phys(phys_addr_t phys, size_t size, int min_count, gfp_t gfp)
{
	// Only memory of the linear map has a virtual form.
	if (PHYS_PFN(phys) >= min_low_pfn && PHYS_PFN(phys) < max_low_pfn)
		kmemleak_alloc(__va(phys), size, min_count, gfp);
}

void kmemleak_free_part_phys(phys_addr_t phys, size_t size)
{
	// Only memory of the linear map has a virtual form.
	if (PHYS_PFN(phys) >= min_low_pfn && PHYS_PFN(phys) < max_low_pfn)
		kmemleak_free_part(__va(phys), size);
}

void kmemleak_not_leak_phys(phys_addr_t phys)
{
	// Only memory of the linear map has a virtual form.
	if (PHYS_PFN(phys) >= min_low_pfn && PHYS_PFN(phys) < max_low_pfn)
		kmemleak_not_leak(__va(phys));
}

void kmemleak_ignore_phys(phys_addr_t phys)
{
	// Only memory of the linear map has a virtual form.
	if (PHYS_PFN(phys) >= min_low_pfn && PHYS_PFN(phys) < max_low_pfn)
		kmemleak_ignore(__va(phys));
}

// ---- Turning off ----

struct work_item *kmemleak_cleanup_work(void) { return &cleanup_work; }

void kmemleak_shutdown(void)
{
	// Only the first call acts.
	if (__atomic_exchange_n(&kmemleak_error, 1, __ATOMIC_SEQ_CST))
		return;
	kmemleak_enabled = 0;
	if (kmemleak_initialized)
		schedule_work(&cleanup_work);
	else
		kmemleak_free_enabled = 0;
	pr_info("Kernel memory leak detector disabled\n");
}

}

namespace {

void cleanup_work_fn(struct work_item *)
{
	mutex_lock(&kmemleak_scan_mutex);
	kmemleak_stop_scan_thread();
	mutex_unlock(&kmemleak_scan_mutex);
	kmemleak_free_enabled = 0;
	// No annotation is inside the object code any more after this.
	synchronize_sched();
	if (!kmemleak_found_leaks)
		kmemleak_free_all_objects();
	else
		pr_info("Kmemleak disabled without freeing internal data. Reclaim the memory with \"echo clear > /sys/kernel/debug/kmemleak\".\n");
}

void replay_alloc(const struct early_log *log, unsigned long ptr)
{
	struct kmemleak_object *object = create_object(ptr, log->size, log->min_count, GFP_ATOMIC);
	if (!object)
		return;
	unsigned long flags;
	spin_lock_irqsave(&object->lock, flags);
	for (unsigned int i = 0; i < log->trace_len; i++)
		object->trace[i] = log->trace[i];
	object->trace_len = log->trace_len;
	spin_unlock_irqrestore(&object->lock, flags);
}

} // namespace

extern "C" {

// "kmemleak": "off" disables, "on" lets the detector start.
int __init kmemleak_boot_option(char *str)
{
	if (!str)
		return -EINVAL;
	if (strcmp(str, "off") == 0)
		kmemleak_shutdown();
	else if (strcmp(str, "on") == 0)
		kmemleak_skip_disable = 1;
	else
		return -EINVAL;
	return 0;
}

void __init kmemleak_boot_setup(void)
{
	if (!kmemleak_skip_disable) {
		kmemleak_early_log = 0;
		kmemleak_shutdown();
		kmemleak_early_log_release();
		return;
	}

	kmemleak_min_age = msecs_to_jiffies(5000);
	kmemleak_scan_period = msecs_to_jiffies(600 * 1000);
	object_cache = kmem_cache_create("kmemleak_object", sizeof(struct kmemleak_object), 0,
	                                 SLAB_NO_LEAK_TRACE, nullptr);
	scan_area_cache = kmem_cache_create("kmemleak_scan_area", sizeof(struct kmemleak_scan_area), 0,
	                                    SLAB_NO_LEAK_TRACE, nullptr);

	if (crt_early_log > kEarlyLogSize)
		pr_warn("Early log buffer exceeded (%d), please increase DEBUG_KMEMLEAK_EARLY_LOG_SIZE\n",
		        crt_early_log);

	// Still one CPU: interrupts off are enough to end the log.
	unsigned long flags = arch_local_irq_save();
	kmemleak_early_log = 0;
	if (kmemleak_error) {
		arch_local_irq_restore(flags);
		kmemleak_early_log_release();
		return;
	}
	kmemleak_enabled = 1;
	kmemleak_free_enabled = 1;
	arch_local_irq_restore(flags);

	for (int i = 0; i < crt_early_log; i++) {
		const struct early_log *log = &kmemleak_early_log_entries[i];
		switch (log->op_type) {
		case KMEMLEAK_ALLOC:
			if (tracking_ptr(log->ptr))
				replay_alloc(log, (unsigned long)log->ptr);
			break;
		case KMEMLEAK_ALLOC_PERCPU:
			if (tracking_ptr(log->ptr)) {
				unsigned int cpu;
				for_each_possible_cpu(cpu)
					replay_alloc(log, (unsigned long)per_cpu_ptr(log->ptr, cpu));
			}
			break;
		case KMEMLEAK_FREE:
			kmemleak_free(log->ptr);
			break;
		case KMEMLEAK_FREE_PART:
			kmemleak_free_part(log->ptr, log->size);
			break;
		case KMEMLEAK_FREE_PERCPU:
			kmemleak_free_percpu(log->ptr);
			break;
		case KMEMLEAK_NOT_LEAK:
			kmemleak_not_leak(log->ptr);
			break;
		case KMEMLEAK_IGNORE:
			kmemleak_ignore(log->ptr);
			break;
		case KMEMLEAK_SCAN_AREA:
			kmemleak_scan_area(log->ptr, log->size, GFP_KERNEL);
			break;
		case KMEMLEAK_NO_SCAN:
			kmemleak_no_scan(log->ptr);
			break;
		case KMEMLEAK_SET_EXCESS_REF:
			object_set_excess_ref((unsigned long)log->ptr, log->size);
			break;
		default:
			kmemleak_warn("Unknown early log operation: %d\n", log->op_type);
		}
		if (kmemleak_warning) {
			pr_notice("Early log backtrace:\n");
			print_trace(log->trace, log->trace_len, 2);
			kmemleak_warning = 0;
		}
	}
	kmemleak_early_log_release();
}

}

early_param("kmemleak", kmemleak_boot_option);
