// Slab debugging: red zones around objects, poison in free objects and
// unused space, allocation and free tracking, and the consistency checks
// that catch writes past an object, use after free, double free and
// corrupt free lists. Every fault is reported in a fixed text block and
// repaired where it can be: bytes restored, a free chain cut, counters
// adjusted, or a slab marked fully used. The "slub_debug" option chooses
// the checks for every cache or for caches with a name prefix.
#define pr_fmt(fmt) fmt

#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/ctype.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/hexdump.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/taint.h>
#include <zorva/sched.h>
#include <zorva/jiffies.h>
#include <zorva/stacktrace.h>
#include <zorva/bitmap.h>
#include <zorva/spinlock.h>
#include <asm/sysreg.h>
#include "slab.h"

extern "C" {

unsigned long slub_debug;
const char *slub_debug_only_prefix;
bool slub_debug_keep_order;

}

namespace {

constexpr int kTrackStack = 16;

// Who allocated or freed an object: two records per object with
// store_user, the allocation first.
struct slab_track {
	unsigned long caller;                // 0: never set
	unsigned long stack[kTrackStack];    // innermost first
	int cpu;
	int pid;
	unsigned long stamp;                 // jiffies
};
static_assert(sizeof(struct slab_track) == 152, "two tracking records take 304 bytes");

enum track_item { TRACK_ALLOC, TRACK_FREE };

int __init slub_debug_setup(char *str)
{
	slub_debug = SLAB_DEBUG_DEFAULT;
	// "slub_debug" alone, or with an empty value: full debugging.
	if (*str++ != '=' || !*str)
		return 1;
	if (*str != ',') {
		slub_debug = 0;
		if (*str == '-')
			return 1;
		for (; *str && *str != ','; str++) {
			switch (tolower(*str)) {
			case 'f':
				slub_debug |= SLAB_SANITY_CHECKS;
				break;
			case 'z':
				slub_debug |= SLAB_RED_ZONE;
				break;
			case 'p':
				slub_debug |= SLAB_POISON;
				break;
			case 'u':
				slub_debug |= SLAB_STORE_USER;
				break;
			case 't':
				slub_debug |= SLAB_TRACE;
				break;
			case 'a':
				slub_debug |= SLAB_FAILSLAB;
				break;
			case 'o':
				slub_debug_keep_order = true;
				break;
			default:
				pr_err("slub_debug option '%c' unknown. skipped\n", *str);
			}
		}
	}
	if (*str == ',')
		slub_debug_only_prefix = str + 1;
	return 1;
}
__setup("slub_debug", slub_debug_setup);

// Where the metadata behind the object ends.
unsigned int meta_end(const struct kmem_cache *s)
{
	unsigned int off = (unsigned int)s->meta_offset;
	if (s->offset)
		off += sizeof(void *);
	if (s->flags & SLAB_STORE_USER)
		off += 2 * sizeof(struct slab_track);
	return off;
}

// The end of an object slot's usable part (the next slot's left red zone
// follows).
unsigned int usable_end(const struct kmem_cache *s)
{
	return (unsigned int)s->size - ((s->flags & SLAB_RED_ZONE) ? (unsigned int)s->left_redzone : 0);
}

struct slab_track *get_track(struct kmem_cache *s, void *object, enum track_item item)
{
	char *p = (char *)object + (s->offset ? s->offset + sizeof(void *) : (unsigned int)s->meta_offset);
	return (struct slab_track *)p + item;
}

void set_track(struct kmem_cache *s, void *object, enum track_item item, unsigned long addr)
{
	struct slab_track *t = get_track(s, object, item);
	memset(t, 0, sizeof(*t));
	if (!addr)
		return;
	struct trace_buffer trace = {0, kTrackStack, t->stack, 3};
	save_stack_trace(&trace);
	if (trace.nr_entries && t->stack[trace.nr_entries - 1] == ULONG_MAX)
		t->stack[--trace.nr_entries] = 0;
	t->caller = addr;
	t->cpu = (int)smp_processor_id();
	t->pid = current->pid;
	t->stamp = jiffies;
}

void print_track(const char *what, const struct slab_track *t, unsigned long now)
{
	if (!t->caller)
		return;
	pr_err("INFO: %s in %pS age=%lu cpu=%u pid=%d\n", what, (void *)t->caller, now - t->stamp,
	       (unsigned int)t->cpu, t->pid);
	for (int i = 0; i < kTrackStack && t->stack[i]; i++)
		pr_err("\t%pS\n", (void *)t->stack[i]);
}

void print_tracking(struct kmem_cache *s, void *object)
{
	if (!(s->flags & SLAB_STORE_USER))
		return;
	unsigned long now = jiffies;
	print_track("Allocated", get_track(s, object, TRACK_ALLOC), now);
	print_track("Freed", get_track(s, object, TRACK_FREE), now);
}

void print_page_info(struct page *page)
{
	unsigned long counters = page->slab_counters;
	pr_err("INFO: Slab 0x%p objects=%u used=%u fp=0x%p flags=0x%04lx\n", page, slab_objects(counters),
	       slab_inuse(counters), page->slab_free_head, page->flags);
}

void print_section(const char *level, const char *text, const void *addr, size_t length)
{
	print_hex_dump(level, text, DUMP_PREFIX_ADDRESS, 16, 1, addr, length, true);
}

__printf(2, 3) void slab_report_header(struct kmem_cache *s, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	struct va_format vaf = {fmt, &args};
	pr_err("=============================================================================\n");
	pr_err("BUG %s (%s): %pV\n", s->name, taint_flags_format(), &vaf);
	pr_err("-----------------------------------------------------------------------------\n\n");
	add_taint(TAINT_BAD_PAGE, LOCKDEP_NOW_UNRELIABLE);
	va_end(args);
}

__printf(2, 3) void slab_report_fix(struct kmem_cache *s, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	struct va_format vaf = {fmt, &args};
	pr_err("FIX %s: %pV\n", s->name, &vaf);
	va_end(args);
}

void print_trailer(struct kmem_cache *s, struct page *page, u8 *p)
{
	u8 *addr = (u8 *)slab_page_address(page);
	print_tracking(s, p);
	print_page_info(page);
	pr_err("INFO: Object 0x%p @offset=%tu fp=0x%p\n\n", p, p - addr, slab_get_freepointer(s, p));
	if (s->flags & SLAB_RED_ZONE)
		print_section(KERN_ERR, "Redzone ", p - s->left_redzone, (size_t)s->left_redzone);
	else if (p > addr + 16)
		print_section(KERN_ERR, "Bytes b4 ", p - 16, 16);
	print_section(KERN_ERR, "Object ", p, min((size_t)s->object_size, (size_t)PAGE_SIZE));
	if (s->flags & SLAB_RED_ZONE)
		print_section(KERN_ERR, "Redzone ", p + s->object_size,
		              (size_t)(s->meta_offset - s->object_size));
	unsigned int off = meta_end(s), end = usable_end(s);
	if (off != end)
		print_section(KERN_ERR, "Padding ", p + off, end - off);
	dump_stack();
}

__printf(3, 4) void slab_report_error(struct kmem_cache *s, struct page *page, const char *fmt, ...)
{
	char buf[100];
	va_list args;
	va_start(args, fmt);
	vsnprintf(buf, sizeof(buf), fmt, args);
	va_end(args);
	slab_report_header(s, "%s", buf);
	print_page_info(page);
	dump_stack();
}

void slab_object_error(struct kmem_cache *s, struct page *page, u8 *object, const char *reason)
{
	slab_report_header(s, "%s", reason);
	print_trailer(s, page, object);
}

// The capacity of a slab of the order.
unsigned int order_objects(unsigned int order, unsigned int size, unsigned int reserved)
{
	return (unsigned int)min(((PAGE_SIZE << order) - reserved) / size, (unsigned long)SLAB_MAX_OBJECTS);
}

bool check_bytes(struct kmem_cache *s, struct page *page, u8 *object, const char *what, u8 *start,
                 unsigned int value, size_t bytes)
{
	u8 *fault = (u8 *)memchr_inv(start, (int)value, bytes);
	if (!fault)
		return true;
	u8 *end = start + bytes;
	while (end > fault && end[-1] == value)
		end--;
	slab_report_header(s, "%s overwritten", what);
	pr_err("INFO: 0x%p-0x%p. First byte 0x%x instead of 0x%x\n", fault, end - 1, fault[0], value);
	print_trailer(s, page, object);
	slab_report_fix(s, "Restoring 0x%p-0x%p=0x%x\n", fault, end - 1, value);
	memset(fault, (int)value, (size_t)(end - fault));
	return false;
}

void check_pad_bytes(struct kmem_cache *s, struct page *page, u8 *p)
{
	unsigned int off = meta_end(s), end = usable_end(s);
	if (off < end)
		check_bytes(s, page, p, "Object padding", p + off, POISON_INUSE, end - off);
}

void slab_pad_check(struct kmem_cache *s, struct page *page)
{
	if (!(s->flags & SLAB_POISON))
		return;
	u8 *start = (u8 *)slab_page_address(page);
	size_t length = PAGE_SIZE << compound_order(page);
	size_t remainder = (length - (size_t)s->reserved) % (size_t)s->size;
	if (!remainder)
		return;
	u8 *end = start + length - s->reserved;
	u8 *pad = end - remainder;
	u8 *fault = (u8 *)memchr_inv(pad, POISON_INUSE, remainder);
	if (!fault)
		return;
	while (end > fault && end[-1] == POISON_INUSE)
		end--;
	slab_report_error(s, page, "Padding overwritten. 0x%p-0x%p", fault, end - 1);
	print_section(KERN_ERR, "Padding ", pad, remainder);
	slab_report_fix(s, "Restoring 0x%p-0x%p=0x%x\n", pad, end - 1, POISON_INUSE);
	memset(pad, POISON_INUSE, (size_t)(end - pad));
}

bool check_object(struct kmem_cache *s, struct page *page, void *object, u8 val)
{
	u8 *p = (u8 *)object;
	u8 *endobject = p + s->object_size;

	if (s->flags & SLAB_RED_ZONE) {
		if (!check_bytes(s, page, p, "Redzone", p - s->left_redzone, val, (size_t)s->left_redzone))
			return false;
		if (!check_bytes(s, page, p, "Redzone", endobject, val, (size_t)(s->meta_offset - s->object_size)))
			return false;
	} else if ((s->flags & SLAB_POISON) && s->object_size < s->meta_offset) {
		check_bytes(s, page, p, "Alignment padding", endobject, POISON_INUSE,
		            (size_t)(s->meta_offset - s->object_size));
	}

	if (s->flags & SLAB_POISON) {
		if (val != SLUB_RED_ACTIVE && (s->flags & SLAB_OBJECT_POISON) && s->object_size &&
		    (!check_bytes(s, page, p, "Poison", p, POISON_FREE, (size_t)s->object_size - 1) ||
		     !check_bytes(s, page, p, "Poison", p + s->object_size - 1, POISON_END, 1)))
			return false;
		check_pad_bytes(s, page, p);
	}

	// The free pointer overlays a live object's first word.
	if (!s->offset && val == SLUB_RED_ACTIVE)
		return true;
	if (!slab_object_start_ok(s, page, slab_get_freepointer(s, p))) {
		slab_object_error(s, page, p, "Freepointer corrupt");
		slab_set_freepointer(s, p, nullptr);
		return false;
	}
	return true;
}

bool check_slab(struct kmem_cache *s, struct page *page)
{
	if (!PageSlab(page)) {
		slab_report_error(s, page, "Not a valid slab page");
		return false;
	}
	unsigned long counters = page->slab_counters;
	unsigned int maxobj = order_objects(compound_order(page), (unsigned int)s->size, (unsigned int)s->reserved);
	if (slab_objects(counters) > maxobj) {
		slab_report_error(s, page, "objects %u > max %u", slab_objects(counters), maxobj);
		return false;
	}
	if (slab_inuse(counters) > slab_objects(counters)) {
		slab_report_error(s, page, "inuse %u > max %u", slab_inuse(counters), slab_objects(counters));
		return false;
	}
	slab_pad_check(s, page);
	return true;
}

void set_slab_counts(struct page *page, unsigned int inuse, unsigned int objects)
{
	page->slab_counters = slab_counters_make(page->slab_counters, inuse, objects,
	                                         slab_owned(page->slab_counters));
}

// Walks the slab's free chain (the slab lock is held): whether `search` is
// on it; a null search only checks the chain and the counters.
bool on_free_chain(struct kmem_cache *s, struct page *page, void *search)
{
	unsigned long counters = page->slab_counters;
	unsigned int objects = slab_objects(counters);
	unsigned int nr = 0;
	void *fp = page->slab_free_head;
	void *object = nullptr;

	while (fp && nr <= objects) {
		if (fp == search)
			return true;
		if (!slab_object_start_ok(s, page, fp)) {
			if (object) {
				slab_object_error(s, page, (u8 *)object, "Freechain corrupt");
				slab_set_freepointer(s, object, nullptr);
			} else {
				slab_report_error(s, page, "Freepointer corrupt");
				page->slab_free_head = nullptr;
				set_slab_counts(page, objects, objects);
				slab_report_fix(s, "Freelist cleared");
				return false;
			}
			break;
		}
		object = fp;
		fp = slab_get_freepointer(s, object);
		nr++;
	}

	unsigned int max_objects = order_objects(compound_order(page), (unsigned int)s->size,
	                                         (unsigned int)s->reserved);
	if (objects != max_objects) {
		slab_report_error(s, page, "Wrong number of objects. Found %d but should be %d", (int)objects,
		                  (int)max_objects);
		objects = max_objects;
		set_slab_counts(page, slab_inuse(page->slab_counters), objects);
		slab_report_fix(s, "Number of objects adjusted.");
	}
	unsigned int inuse = slab_inuse(page->slab_counters);
	if (inuse != objects - nr) {
		slab_report_error(s, page, "Wrong object count. Counter is %d but counted were %d", (int)inuse,
		                  (int)(objects - nr));
		set_slab_counts(page, objects - nr, objects);
		slab_report_fix(s, "Object count adjusted.");
	}
	return search == nullptr;
}

void trace_object(struct kmem_cache *s, struct page *page, void *object, bool alloc)
{
	if (!(s->flags & SLAB_TRACE))
		return;
	pr_info("TRACE %s %s 0x%p inuse=%d fp=0x%p\n", s->name, alloc ? "alloc" : "free", object,
	        (int)page_slab_inuse(page), page->slab_free_head);
	if (!alloc)
		print_section(KERN_INFO, "Object ", object, (size_t)s->object_size);
	dump_stack();
}

unsigned int slot_index(struct kmem_cache *s, struct page *page, void *p)
{
	return (unsigned int)(((char *)p - slab_objects_start(s, page)) / s->size);
}

// Marks the free objects of a slab in the map.
void mark_free_objects(struct kmem_cache *s, struct page *page, unsigned long *map)
{
	for (void *p = page->slab_free_head; p; p = slab_get_freepointer(s, p))
		set_bit(slot_index(s, page, p), map);
}

bool free_consistency_checks(struct kmem_cache *s, struct page *page, void *object)
{
	if (!slab_object_start_ok(s, page, object)) {
		slab_report_error(s, page, "Invalid object pointer 0x%p", object);
		return false;
	}
	if (on_free_chain(s, page, object)) {
		slab_object_error(s, page, (u8 *)object, "Object already free");
		return false;
	}
	if (!check_object(s, page, object, SLUB_RED_ACTIVE))
		return false;
	if (unlikely(s != page->slab_owner)) {
		if (!PageSlab(page)) {
			slab_report_error(s, page, "Attempt to free object(0x%p) outside of slab", object);
		} else if (!page->slab_owner) {
			pr_err("SLUB <none>: no slab for object 0x%p.\n", object);
			dump_stack();
		} else {
			slab_object_error(s, page, (u8 *)object, "page slab pointer corrupt.");
		}
		return false;
	}
	return true;
}

void validate_slab(struct kmem_cache *s, struct page *page, unsigned long *map)
{
	slab_lock(page);
	if (!check_slab(s, page) || !on_free_chain(s, page, nullptr))
		goto out;
	{
		unsigned int objects = page_slab_objects(page);
		bitmap_zero(map, objects);
		mark_free_objects(s, page, map);
		for (unsigned int k = 0; k < objects; k++)
			if (test_bit(k, map) && !check_object(s, page, slab_object_at(s, page, k), SLUB_RED_INACTIVE))
				goto out;
		for (unsigned int k = 0; k < objects; k++)
			if (!test_bit(k, map) && !check_object(s, page, slab_object_at(s, page, k), SLUB_RED_ACTIVE))
				goto out;
	}
out:
	slab_unlock(page);
}

} // namespace

extern "C" {

void slab_lock(struct page *page)
{
	while (__atomic_fetch_or(&page->flags, 1UL << PG_slab_locked, __ATOMIC_ACQUIRE) &
	       (1UL << PG_slab_locked))
		cpu_relax();
}

void slab_unlock(struct page *page)
{
	__atomic_fetch_and(&page->flags, ~(1UL << PG_slab_locked), __ATOMIC_RELEASE);
}

bool slab_object_start_ok(struct kmem_cache *s, struct page *page, const void *p)
{
	if (!p)
		return true;
	const char *base = (const char *)slab_page_address(page);
	const char *object = (const char *)p;
	if (s->flags & SLAB_RED_ZONE)
		object -= s->left_redzone;
	unsigned long span = (unsigned long)page_slab_objects(page) * (unsigned int)s->size;
	return object >= base && object < base + span && (unsigned long)(object - base) % (unsigned int)s->size == 0;
}

unsigned long slub_debug_flags_for(size_t object_size, unsigned long flags, const char *name,
                                   void (*ctor)(void *))
{
	if (slub_debug && (!slub_debug_only_prefix ||
	                   (name && !strncmp(slub_debug_only_prefix, name, strlen(slub_debug_only_prefix)))))
		flags |= slub_debug;
	return flags;
}

void slab_init_object(struct kmem_cache *s, void *object, u8 red)
{
	u8 *p = (u8 *)object;
	if (s->flags & SLAB_RED_ZONE)
		memset(p - s->left_redzone, red, (size_t)s->left_redzone);
	if ((s->flags & SLAB_OBJECT_POISON) && s->object_size) {
		memset(p, POISON_FREE, (size_t)s->object_size - 1);
		p[s->object_size - 1] = POISON_END;
	}
	if (s->flags & SLAB_RED_ZONE)
		memset(p + s->object_size, red, (size_t)(s->meta_offset - s->object_size));
}

void slab_init_tracks(struct kmem_cache *s, void *object)
{
	set_track(s, object, TRACK_ALLOC, 0);
	set_track(s, object, TRACK_FREE, 0);
}

bool slab_alloc_checks(struct kmem_cache *s, struct page *page, void *object, unsigned long addr)
{
	if (s->flags & SLAB_SANITY_CHECKS) {
		if (!check_slab(s, page))
			goto bad;
		if (!slab_object_start_ok(s, page, object)) {
			slab_object_error(s, page, (u8 *)object, "Freelist Pointer check fails");
			goto bad;
		}
		if (!check_object(s, page, object, SLUB_RED_INACTIVE))
			goto bad;
	}
	if (s->flags & SLAB_STORE_USER)
		set_track(s, object, TRACK_ALLOC, addr);
	trace_object(s, page, object, true);
	slab_init_object(s, object, SLUB_RED_ACTIVE);
	return true;

bad:
	if (PageSlab(page)) {
		// Whatever the slab still held is given up.
		slab_report_fix(s, "Marking all objects used");
		unsigned int objects = page_slab_objects(page);
		set_slab_counts(page, objects, objects);
		page->slab_free_head = nullptr;
	}
	return false;
}

bool slab_free_checks(struct kmem_cache *s, struct page *page, void *head, void *tail, int count,
                      unsigned long addr)
{
	struct kmem_cache_node *n = slab_node_state(s, page_to_nid(page));
	void *object = head;
	int counted = 0;
	bool ok = false;
	unsigned long flags;

	spin_lock_irqsave(&n->list_lock, flags);
	slab_lock(page);
	if ((s->flags & SLAB_SANITY_CHECKS) && !check_slab(s, page))
		goto out;
	for (;;) {
		counted++;
		if ((s->flags & SLAB_SANITY_CHECKS) && !free_consistency_checks(s, page, object))
			goto out;
		if (s->flags & SLAB_STORE_USER)
			set_track(s, object, TRACK_FREE, addr);
		trace_object(s, page, object, false);
		// The free pointer is not touched: with poison it lies outside.
		slab_init_object(s, object, SLUB_RED_INACTIVE);
		if (object == tail)
			break;
		object = slab_get_freepointer(s, object);
	}
	ok = true;
out:
	if (counted != count)
		slab_report_error(s, page, "Bulk freelist count(%d) invalid(%d)\n", count, counted);
	slab_unlock(page);
	spin_unlock_irqrestore(&n->list_lock, flags);
	if (!ok)
		slab_report_fix(s, "Object at 0x%p not freed", object);
	return ok;
}

void slab_discard_checks(struct kmem_cache *s, struct page *page)
{
	slab_pad_check(s, page);
	unsigned int objects = page_slab_objects(page);
	for (unsigned int k = 0; k < objects; k++)
		check_object(s, page, slab_object_at(s, page, k), SLUB_RED_INACTIVE);
}

void slab_report_leftovers(struct kmem_cache *s, struct page *page)
{
	unsigned int objects = page_slab_objects(page);
	auto *map = (unsigned long *)kzalloc(BITS_TO_LONGS(objects) * sizeof(long), GFP_ATOMIC);
	if (!map)
		return;
	slab_report_error(s, page, "Objects remaining in %s on __kmem_cache_shutdown()", s->name);
	char *addr = (char *)slab_page_address(page);
	slab_lock(page);
	mark_free_objects(s, page, map);
	for (unsigned int k = 0; k < objects; k++) {
		if (test_bit(k, map))
			continue;
		char *p = (char *)slab_object_at(s, page, k);
		pr_err("INFO: Object 0x%p @offset=%tu\n", p, p - addr);
		print_tracking(s, p);
	}
	slab_unlock(page);
	kfree(map);
}

long slab_validate_cache(struct kmem_cache *s)
{
	unsigned int max_objects = slab_layout_objects(s->max_layout);
	auto *map = (unsigned long *)kmalloc(BITS_TO_LONGS(max_objects) * sizeof(long), GFP_KERNEL);
	if (!map)
		return -ENOMEM;
	slub_flush_all_cpus(s);
	long total = 0;
	for (int node = 0; node < (int)nr_node_ids; node++) {
		struct kmem_cache_node *n = slab_node_state(s, node);
		if (!n)
			continue;
		unsigned long flags;
		long count = 0;
		struct page *page;
		spin_lock_irqsave(&n->list_lock, flags);
		list_for_each_entry(page, &n->partial_list, lru) {
			validate_slab(s, page, map);
			count++;
		}
		if (count != (long)n->partial_count)
			pr_err("SLUB %s: %ld partial slabs counted but counter=%ld\n", s->name, count,
			       (long)n->partial_count);
		if (s->flags & SLAB_STORE_USER) {
			list_for_each_entry(page, &n->full_list, lru) {
				validate_slab(s, page, map);
				count++;
			}
			if (count != atomic_long_read(&n->slab_count))
				pr_err("SLUB: %s %ld slabs counted but counter=%ld\n", s->name, count,
				       atomic_long_read(&n->slab_count));
		}
		spin_unlock_irqrestore(&n->list_lock, flags);
		total += count;
	}
	kfree(map);
	return total;
}

// ---- The call-site listings ----

}

namespace {

// One call site of a listing: how many objects it allocated or freed, their
// ages, the processes and CPUs that did it, and the nodes of their slabs.
struct track_site {
	long count;
	unsigned long caller;
	long sum_time, min_time, max_time;
	long min_pid, max_pid;
	struct cpumask cpus;
	u64 nodes;
};
static_assert(sizeof(struct track_site) == 576, "a call site takes 576 bytes");

struct site_table {
	unsigned long max, count;
	struct track_site *sites;
};

bool grow_sites(struct site_table *t)
{
	unsigned long max = t->max ? t->max * 2 : PAGE_SIZE / sizeof(struct track_site);
	auto *sites = (struct track_site *)kmalloc(max * sizeof(struct track_site), GFP_ATOMIC);
	if (!sites)
		return false;
	if (t->count)
		memcpy(sites, t->sites, t->count * sizeof(struct track_site));
	kfree(t->sites);
	t->sites = sites;
	t->max = max;
	return true;
}

bool add_site(struct site_table *t, const struct slab_track *track, int node)
{
	long age = (long)(jiffies - track->stamp);
	unsigned long lo = 0, hi = t->count;
	while (lo < hi) {
		unsigned long mid = (lo + hi) / 2;
		struct track_site *l = &t->sites[mid];
		if (l->caller == track->caller) {
			l->count++;
			if (track->stamp) {
				l->sum_time += age;
				l->min_time = min(l->min_time, age);
				l->max_time = max(l->max_time, age);
				l->min_pid = min(l->min_pid, (long)track->pid);
				l->max_pid = max(l->max_pid, (long)track->pid);
				cpumask_set_cpu((unsigned int)track->cpu, &l->cpus);
			}
			l->nodes |= 1ULL << node;
			return true;
		}
		if (track->caller < l->caller)
			hi = mid;
		else
			lo = mid + 1;
	}
	if (t->count >= t->max && !grow_sites(t))
		return false;
	struct track_site *l = &t->sites[lo];
	memmove(l + 1, l, (t->count - lo) * sizeof(struct track_site));
	t->count++;
	l->count = 1;
	l->caller = track->caller;
	l->sum_time = l->min_time = l->max_time = age;
	l->min_pid = l->max_pid = track->pid;
	cpumask_clear(&l->cpus);
	cpumask_set_cpu((unsigned int)track->cpu, &l->cpus);
	l->nodes = 1ULL << node;
	return true;
}

void process_slab(struct site_table *t, struct kmem_cache *s, struct page *page, bool alloc,
                  unsigned long *map)
{
	unsigned int objects = page_slab_objects(page);
	bitmap_zero(map, objects);
	mark_free_objects(s, page, map);
	for (unsigned int k = 0; k < objects; k++)
		if (!test_bit(k, map))
			add_site(t, get_track(s, slab_object_at(s, page, k), alloc ? TRACK_ALLOC : TRACK_FREE),
			         page_to_nid(page));
}

} // namespace

extern "C" {

ssize_t slab_list_locations(struct kmem_cache *s, char *buf, bool alloc)
{
	struct site_table t = {0, 0, nullptr};
	auto *map = (unsigned long *)kmalloc(BITS_TO_LONGS(slab_layout_objects(s->max_layout)) * sizeof(long),
	                                     GFP_KERNEL);
	if (!map || !grow_sites(&t)) {
		kfree(map);
		return sprintf(buf, "Out of memory\n");
	}
	slub_flush_all_cpus(s);
	for (int node = 0; node < (int)nr_node_ids; node++) {
		struct kmem_cache_node *n = slab_node_state(s, node);
		if (!n || !atomic_long_read(&n->slab_count))
			continue;
		unsigned long flags;
		struct page *page;
		spin_lock_irqsave(&n->list_lock, flags);
		list_for_each_entry(page, &n->partial_list, lru)
			process_slab(&t, s, page, alloc, map);
		list_for_each_entry(page, &n->full_list, lru)
			process_slab(&t, s, page, alloc, map);
		spin_unlock_irqrestore(&n->list_lock, flags);
	}

	constexpr long kRoom = (long)PAGE_SIZE - 239 - 100;
	long len = 0;
	for (unsigned long i = 0; i < t.count; i++) {
		struct track_site *l = &t.sites[i];
		if (len > kRoom)
			break;
		len += sprintf(buf + len, "%7ld ", l->count);
		if (l->caller)
			len += sprintf(buf + len, "%pS", (void *)l->caller);
		else
			len += sprintf(buf + len, "<not-available>");
		if (l->sum_time != l->min_time)
			len += sprintf(buf + len, " age=%ld/%ld/%ld", l->min_time, l->sum_time / l->count, l->max_time);
		else
			len += sprintf(buf + len, " age=%ld", l->min_time);
		if (l->min_pid != l->max_pid)
			len += sprintf(buf + len, " pid=%ld-%ld", l->min_pid, l->max_pid);
		else
			len += sprintf(buf + len, " pid=%ld", l->min_pid);
		if (num_online_cpus() > 1 && !cpumask_empty(&l->cpus) && len < (long)PAGE_SIZE - 60)
			len += scnprintf(buf + len, (size_t)((long)PAGE_SIZE - 50 - len), " cpus=%*pbl",
			                 cpumask_pr_args(&l->cpus));
		if (nr_online_nodes > 1 && l->nodes && len < (long)PAGE_SIZE - 60)
			len += scnprintf(buf + len, (size_t)((long)PAGE_SIZE - 50 - len), " nodes=%*pbl", 64,
			                 (unsigned long *)&l->nodes);
		len += sprintf(buf + len, "\n");
	}
	kfree(t.sites);
	kfree(map);
	if (!t.count)
		len += sprintf(buf, "No data\n");
	return len;
}

}
