// DMA-API debugging. Every live mapping has a record in a hash table keyed
// by bus address (1024 buckets of 8 KiB each, a lock per bucket); records
// come from a preallocated free list, so the mapping paths never allocate.
// Unmaps, frees and syncs are checked against the records, and errors are
// reported as warnings with the call chain of the mapping. Running out of
// records switches checking off for good.
#include <zorva/dma-debug.h>
#include <zorva/bug.h>
#include <zorva/ctype.h>
#include <zorva/device.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/kallsyms.h>
#include <zorva/kstrtox.h>
#include <zorva/vmalloc.h>
#include <zorva/list.h>
#include <zorva/mm.h>
#include <zorva/mm_types.h>
#include <zorva/memory_model.h>
#include <zorva/printk.h>
#include <zorva/sched.h>
#include <zorva/scatterlist.h>
#include <zorva/slab.h>
#include <zorva/spinlock.h>
#include <zorva/sprintf.h>
#include <zorva/stacktrace.h>
#include <zorva/string.h>
#include <zorva/swiotlb.h>
#include <asm/frame.h>
#include <asm/memory.h>

namespace {

enum entry_type { TYPE_SINGLE, TYPE_PAGE, TYPE_SG, TYPE_COHERENT, TYPE_RESOURCE };
enum map_err_type { MAP_ERR_NOT_APPLICABLE, MAP_ERR_NOT_CHECKED, MAP_ERR_CHECKED };

constexpr int kHashSize = 1024;
constexpr int kHashShift = 13;
constexpr int kStackDepth = 5;
constexpr int kNameLength = 64;

const char *const type_names[] = {"single", "page", "scather-gather", "coherent", "resource"};
const char *const dir_names[] = {"DMA_BIDIRECTIONAL", "DMA_TO_DEVICE", "DMA_FROM_DEVICE", "DMA_NONE"};
const char *const maperr_names[] = {"dma map error check not applicable", "dma map error not checked",
                                    "dma map error checked"};

struct dma_debug_entry {
	struct list_head list;
	struct device *dev;
	int type;
	unsigned long pfn;
	size_t offset;
	u64 dev_addr;
	u64 size;
	int direction;
	int sg_call_ents;
	int sg_mapped_ents;
	map_err_type map_err;
	unsigned long stack[kStackDepth];
	unsigned int stack_len;
};

struct hash_bucket {
	struct list_head list;
	spinlock_t lock;
};

hash_bucket dma_entry_hash[kHashSize];
LIST_HEAD(free_entries);
DEFINE_SPINLOCK(free_entries_lock);
u32 num_free_entries, min_free_entries, nr_total_entries;

bool global_disable;
bool dma_debug_initialized;
u32 error_count;
u32 show_num_errors = 1;
u32 entries_override;
char current_driver_name[kNameLength];

inline bool debugging_off() { return global_disable || !dma_debug_initialized; }

const char *dev_label(struct device *dev)
{
	const char *name = dev ? dev_name(dev) : nullptr;
	return name ? name : "NULL";
}

// With a filter name set, only devices bound to that driver are reported;
// the driver model binds none yet, so then nothing is.
bool driver_filter(struct device *dev) { return current_driver_name[0] == '\0'; }

__printf(3, 4) void err_printk(struct device *dev, const struct dma_debug_entry *entry, const char *fmt, ...)
{
	error_count++;
	if (driver_filter(dev) && (dma_debug_all_errors || show_num_errors > 0)) {
		char msg[320];
		va_list args;
		va_start(args, fmt);
		vsnprintf(msg, sizeof(msg), fmt, args);
		va_end(args);
		WARN(1, "%s %s: %s", "NULL", dev_label(dev), msg);
		if (entry) {
			printk(KERN_WARNING "Mapped at:\n");
			for (unsigned int i = 0; i < entry->stack_len; i++)
				printk(KERN_WARNING " [<%p>] %pS\n", (void *)entry->stack[i], (void *)entry->stack[i]);
		}
	}
	if (!dma_debug_all_errors && show_num_errors > 0)
		show_num_errors--;
}

inline int hash_of(u64 dev_addr) { return (int)((dev_addr >> kHashShift) & (kHashSize - 1)); }

// The bucket of a reference, locked.
hash_bucket *get_bucket(const dma_debug_entry *ref, unsigned long *flags) __no_lock_analysis
{
	hash_bucket *b = &dma_entry_hash[hash_of(ref->dev_addr)];
	spin_lock_irqsave(&b->lock, *flags);
	return b;
}

void put_bucket(hash_bucket *b, unsigned long flags) __no_lock_analysis { spin_unlock_irqrestore(&b->lock, flags); }

bool exact_match(const dma_debug_entry *a, const dma_debug_entry *b)
{
	return a->dev_addr == b->dev_addr && a->dev == b->dev;
}

// The record that holds the reference's first byte. (Requiring it to hold
// the whole range would leave a sync past the mapping's end unfound, so
// "outside allocated range" could never be reported.)
bool containing_match(const dma_debug_entry *a, const dma_debug_entry *b)
{
	if (a->dev != b->dev)
		return false;
	return b->dev_addr <= a->dev_addr && a->dev_addr < b->dev_addr + b->size;
}

// The best record of the bucket for the reference: a perfect one at once,
// else the one most alike, unless several matched and none was perfect.
dma_debug_entry *bucket_find(hash_bucket *bucket, const dma_debug_entry *ref,
                             bool (*match)(const dma_debug_entry *, const dma_debug_entry *))
{
	dma_debug_entry *entry, *best = nullptr;
	int matches = 0, best_score = -1;
	list_for_each_entry(entry, &bucket->list, list) {
		if (!match(ref, entry))
			continue;
		matches++;
		int score = (entry->size == ref->size) + (entry->type == ref->type) +
		            (entry->direction == ref->direction) + (entry->sg_call_ents == ref->sg_call_ents);
		if (score == 4)
			return entry;
		if (score > best_score) {
			best_score = score;
			best = entry;
		}
	}
	return matches == 1 ? best : nullptr;
}

// For syncs: the bucket of the address, then earlier buckets 8 KiB at a
// time up to the device's largest segment.
dma_debug_entry *find_for_sync(hash_bucket **bucket, dma_debug_entry *ref, unsigned long *flags)
	__no_lock_analysis
{
	unsigned int max_range = 64 * 1024;
	if (ref->dev && ref->dev->dma_parms && ref->dev->dma_parms->max_segment_size)
		max_range = ref->dev->dma_parms->max_segment_size;
	dma_debug_entry index = *ref;
	for (unsigned int range = 0; range <= max_range; range += 1U << kHashShift) {
		dma_debug_entry *entry = bucket_find(*bucket, ref, containing_match);
		if (entry)
			return entry;
		put_bucket(*bucket, *flags);
		if (index.dev_addr < (1U << kHashShift)) {
			*bucket = get_bucket(ref, flags);
			return nullptr;
		}
		index.dev_addr -= 1U << kHashShift;
		*bucket = get_bucket(&index, flags);
	}
	return nullptr;
}

dma_debug_entry *alloc_entry()
{
	unsigned long flags;
	spin_lock_irqsave(&free_entries_lock, flags);
	if (list_empty(&free_entries)) {
		global_disable = true;
		spin_unlock_irqrestore(&free_entries_lock, flags);
		printk(KERN_ERR "DMA-API: debugging out of memory - disabling\n");
		return nullptr;
	}
	dma_debug_entry *entry = list_first_entry(&free_entries, dma_debug_entry, list);
	list_del(&entry->list);
	memset(entry, 0, sizeof(*entry));
	num_free_entries--;
	if (num_free_entries < min_free_entries)
		min_free_entries = num_free_entries;
	spin_unlock_irqrestore(&free_entries_lock, flags);

	unsigned long frames[kStackDepth + 2];
	struct trace_buffer trace = {0, kStackDepth + 2, frames, 2};
	save_stack_trace(&trace);
	for (unsigned int i = 0; i < trace.nr_entries && i < kStackDepth; i++)
		entry->stack[entry->stack_len++] = frames[i];
	return entry;
}

void free_entry(dma_debug_entry *entry)
{
	unsigned long flags;
	spin_lock_irqsave(&free_entries_lock, flags);
	list_add(&entry->list, &free_entries);
	num_free_entries++;
	spin_unlock_irqrestore(&free_entries_lock, flags);
}

void add_entry(dma_debug_entry *entry)
{
	unsigned long flags;
	hash_bucket *bucket = get_bucket(entry, &flags);
	list_add_tail(&entry->list, &bucket->list);
	put_bucket(bucket, flags);
}

void check_for_stack(struct device *dev, struct page *page, size_t offset)
{
	char *addr = (char *)page_address(page) + offset;
	char *stack = (char *)current->stack;
	if (stack && addr >= stack && addr < stack + THREAD_SIZE)
		err_printk(dev, nullptr, "DMA-API: device driver maps memory from stack [addr=%p]\n", addr);
}

void check_for_illegal_area(struct device *dev, void *addr, unsigned long len)
{
	char *a = (char *)addr;
	bool text = a < _etext && a + len > _stext;
	bool rodata = a < __end_rodata && a + len > __start_rodata;
	if (text || rodata)
		err_printk(dev, nullptr,
		           "DMA-API: device driver maps memory from kernel text or rodata [addr=%p] [len=%lu]\n",
		           addr, len);
}

void check_unmap(dma_debug_entry *ref)
{
	unsigned long flags;
	hash_bucket *bucket = get_bucket(ref, &flags);
	dma_debug_entry *entry = bucket_find(bucket, ref, exact_match);
	if (!entry) {
		put_bucket(bucket, flags);
		if (get_dma_ops(ref->dev)->mapping_error(ref->dev, ref->dev_addr))
			err_printk(ref->dev, nullptr, "DMA-API: device driver tries to free an invalid DMA memory address\n");
		else
			err_printk(ref->dev, nullptr,
			           "DMA-API: device driver tries to free DMA memory it has not allocated "
			           "[device address=0x%016llx] [size=%llu bytes]\n",
			           ref->dev_addr, ref->size);
		return;
	}
	if (ref->size != entry->size)
		err_printk(ref->dev, entry,
		           "DMA-API: device driver frees DMA memory with different size "
		           "[device address=0x%016llx] [map size=%llu bytes] [unmap size=%llu bytes]\n",
		           ref->dev_addr, entry->size, ref->size);
	if (ref->type != entry->type)
		err_printk(ref->dev, entry,
		           "DMA-API: device driver frees DMA memory with wrong function "
		           "[device address=0x%016llx] [size=%llu bytes] [mapped as %s] [unmapped as %s]\n",
		           ref->dev_addr, ref->size, type_names[entry->type], type_names[ref->type]);
	else if (entry->type == TYPE_COHERENT &&
	         (phys_addr_t)ref->pfn * PAGE_SIZE + ref->offset != (phys_addr_t)entry->pfn * PAGE_SIZE + entry->offset)
		err_printk(ref->dev, entry,
		           "DMA-API: device driver frees DMA memory with different CPU address "
		           "[device address=0x%016llx] [size=%llu bytes] [cpu alloc address=0x%016llx] "
		           "[cpu free address=0x%016llx]",
		           ref->dev_addr, ref->size, (u64)entry->pfn * PAGE_SIZE + entry->offset,
		           (u64)ref->pfn * PAGE_SIZE + ref->offset);
	if (ref->sg_call_ents && ref->type == TYPE_SG && ref->sg_call_ents != entry->sg_call_ents)
		err_printk(ref->dev, entry,
		           "DMA-API: device driver frees DMA sg list with different entry count "
		           "[map count=%d] [unmap count=%d]\n",
		           entry->sg_call_ents, ref->sg_call_ents);
	if (ref->direction != entry->direction)
		err_printk(ref->dev, entry,
		           "DMA-API: device driver frees DMA memory with different direction "
		           "[device address=0x%016llx] [size=%llu bytes] [mapped with %s] [unmapped with %s]\n",
		           ref->dev_addr, ref->size, dir_names[entry->direction], dir_names[ref->direction]);
	if (entry->map_err == MAP_ERR_NOT_CHECKED)
		err_printk(ref->dev, entry,
		           "DMA-API: device driver failed to check map error[device address=0x%016llx] "
		           "[size=%llu bytes] [mapped as %s]",
		           ref->dev_addr, ref->size, type_names[entry->type]);
	list_del(&entry->list);
	put_bucket(bucket, flags);
	free_entry(entry);
}

void check_sync(struct device *dev, dma_debug_entry *ref, bool to_cpu)
{
	unsigned long flags;
	hash_bucket *bucket = get_bucket(ref, &flags);
	dma_debug_entry *entry = find_for_sync(&bucket, ref, &flags);
	if (!entry) {
		err_printk(dev, nullptr,
		           "DMA-API: device driver tries to sync DMA memory it has not allocated "
		           "[device address=0x%016llx] [size=%llu bytes]\n",
		           ref->dev_addr, ref->size);
		put_bucket(bucket, flags);
		return;
	}
	if (ref->size > entry->size)
		err_printk(dev, entry,
		           "DMA-API: device driver syncs DMA memory outside allocated range "
		           "[device address=0x%016llx] [allocation size=%llu bytes] [sync offset+size=%llu]\n",
		           entry->dev_addr, entry->size, ref->size);
	if (entry->direction != DMA_BIDIRECTIONAL) {
		if (ref->direction != entry->direction)
			err_printk(dev, entry,
			           "DMA-API: device driver syncs DMA memory with different direction "
			           "[device address=0x%016llx] [size=%llu bytes] [mapped with %s] [synced with %s]\n",
			           ref->dev_addr, entry->size, dir_names[entry->direction], dir_names[ref->direction]);
		if (to_cpu && !(entry->direction == DMA_FROM_DEVICE) && !(ref->direction == DMA_TO_DEVICE))
			err_printk(dev, entry,
			           "DMA-API: device driver syncs device read-only DMA memory for cpu "
			           "[device address=0x%016llx] [size=%llu bytes] [mapped with %s] [synced with %s]\n",
			           ref->dev_addr, entry->size, dir_names[entry->direction], dir_names[ref->direction]);
		if (!to_cpu && !(entry->direction == DMA_TO_DEVICE) && !(ref->direction == DMA_FROM_DEVICE))
			err_printk(dev, entry,
			           "DMA-API: device driver syncs device write-only DMA memory to device "
			           "[device address=0x%016llx] [size=%llu bytes] [mapped with %s] [synced with %s]\n",
			           ref->dev_addr, entry->size, dir_names[entry->direction], dir_names[ref->direction]);
		if (ref->sg_call_ents && ref->type == TYPE_SG && ref->sg_call_ents != entry->sg_call_ents)
			err_printk(ref->dev, entry,
			           "DMA-API: device driver syncs DMA sg list with different entry count "
			           "[map count=%d] [sync count=%d]\n",
			           entry->sg_call_ents, ref->sg_call_ents);
	}
	put_bucket(bucket, flags);
}

// The number of entries the first list entry's record was mapped with.
int mapped_ents_of(struct device *dev, struct scatterlist *s)
{
	dma_debug_entry ref = {};
	ref.dev = dev;
	ref.dev_addr = s->dma_address;
	unsigned long flags;
	hash_bucket *bucket = get_bucket(&ref, &flags);
	dma_debug_entry *entry = bucket_find(bucket, &ref, exact_match);
	int n = entry ? entry->sg_mapped_ents : 0;
	put_bucket(bucket, flags);
	return n;
}

void sync_single(struct device *dev, dma_addr_t addr, size_t size, int dir, bool to_cpu)
{
	if (debugging_off())
		return;
	dma_debug_entry ref = {};
	ref.type = TYPE_SINGLE;
	ref.dev = dev;
	ref.dev_addr = addr;
	ref.size = size;
	ref.direction = dir;
	check_sync(dev, &ref, to_cpu);
}

void sync_sg(struct device *dev, struct scatterlist *sg, int nelems, int dir, bool to_cpu)
{
	if (debugging_off())
		return;
	struct scatterlist *s;
	int mapped = 0, i;
	for_each_sg(sg, s, nelems, i) {
		if (!i)
			mapped = mapped_ents_of(dev, s);
		if (i >= mapped)
			break;
		dma_debug_entry ref = {};
		ref.type = TYPE_SG;
		ref.dev = dev;
		ref.pfn = page_to_pfn(sg_page(s));
		ref.offset = s->offset;
		ref.dev_addr = s->dma_address;
		ref.size = s->dma_length;
		ref.direction = dir;
		ref.sg_call_ents = nelems;
		check_sync(dev, &ref, to_cpu);
	}
}

int __init dma_debug_option(char *str)
{
	if (!str)
		return -EINVAL;
	if (!strncmp(str, "off", 3)) {
		printk(KERN_INFO "DMA-API: debugging disabled on kernel command line\n");
		global_disable = true;
	}
	return 0;
}

int __init dma_debug_entries_option(char *str)
{
	if (!str)
		return -EINVAL;
	unsigned long n;
	entries_override = kstrtoul(str, 0, &n) ? 0 : (u32)n;
	return 0;
}

int __init dma_debug_driver_option(char *str)
{
	if (!str)
		return -EINVAL;
	int i;
	for (i = 0; i < kNameLength - 1 && str[i]; i++)
		current_driver_name[i] = str[i];
	current_driver_name[i] = '\0';
	if (current_driver_name[0])
		printk(KERN_INFO "DMA-API: enable driver filter for driver [%s]\n", current_driver_name);
	return 0;
}

} // namespace

early_param("dma_debug", dma_debug_option);
early_param("dma_debug_entries", dma_debug_entries_option);
early_param("dma_debug_driver", dma_debug_driver_option);

extern "C" {

u32 dma_debug_all_errors;

u32 dma_debug_error_count(void) { return error_count; }

void dma_debug_setup_entries(u32 num_entries)
{
	if (global_disable)
		return;
	for (auto &b : dma_entry_hash) {
		INIT_LIST_HEAD(&b.list);
		spin_lock_init(&b.lock);
	}
	// The "dma-api" debugfs files come with debugfs.
	if (entries_override)
		num_entries = entries_override;
	for (u32 i = 0; i < num_entries; i++) {
		auto *entry = (dma_debug_entry *)kzalloc(sizeof(dma_debug_entry), GFP_KERNEL);
		if (!entry) {
			while (!list_empty(&free_entries)) {
				dma_debug_entry *e = list_first_entry(&free_entries, dma_debug_entry, list);
				list_del(&e->list);
				kfree(e);
			}
			printk(KERN_ERR "DMA-API: debugging out of memory error - disabled\n");
			global_disable = true;
			return;
		}
		list_add_tail(&entry->list, &free_entries);
	}
	num_free_entries = min_free_entries = nr_total_entries = num_entries;
	printk(KERN_INFO "DMA-API: preallocated %d debug entries\n", (int)num_entries);
	dma_debug_initialized = true;
	printk(KERN_INFO "DMA-API: debugging enabled by kernel config\n");
}

int dma_debug_resize_entries(u32 num_entries)
{
	if (num_entries > nr_total_entries) {
		u32 added = 0;
		LIST_HEAD(fresh);
		for (; added < num_entries - nr_total_entries; added++) {
			auto *entry = (dma_debug_entry *)kzalloc(sizeof(dma_debug_entry), GFP_KERNEL);
			if (!entry)
				break;
			list_add_tail(&entry->list, &fresh);
		}
		unsigned long flags;
		spin_lock_irqsave(&free_entries_lock, flags);
		list_splice(&fresh, &free_entries);
		nr_total_entries += added;
		num_free_entries += added;
		spin_unlock_irqrestore(&free_entries_lock, flags);
	} else {
		while (nr_total_entries > num_entries) {
			unsigned long flags;
			spin_lock_irqsave(&free_entries_lock, flags);
			if (list_empty(&free_entries)) {
				spin_unlock_irqrestore(&free_entries_lock, flags);
				break;
			}
			dma_debug_entry *entry = list_first_entry(&free_entries, dma_debug_entry, list);
			list_del(&entry->list);
			num_free_entries--;
			if (num_free_entries < min_free_entries)
				min_free_entries = num_free_entries;
			nr_total_entries--;
			spin_unlock_irqrestore(&free_entries_lock, flags);
			kfree(entry);
		}
	}
	return nr_total_entries == num_entries ? 0 : 1;
}

void debug_dma_mapping_error(struct device *dev, dma_addr_t dma_addr)
{
	if (debugging_off())
		return;
	dma_debug_entry ref = {};
	ref.dev = dev;
	ref.dev_addr = dma_addr;
	unsigned long flags;
	hash_bucket *bucket = get_bucket(&ref, &flags);
	dma_debug_entry *entry;
	list_for_each_entry(entry, &bucket->list, list) {
		if (!exact_match(&ref, entry))
			continue;
		if (entry->map_err == MAP_ERR_NOT_CHECKED) {
			entry->map_err = MAP_ERR_CHECKED;
			break;
		}
	}
	put_bucket(bucket, flags);
}

void debug_dma_map_page(struct device *dev, struct page *page, size_t offset, size_t size, int direction,
                        dma_addr_t dma_addr, bool map_single)
{
	if (debugging_off())
		return;
	if (dma_mapping_error(dev, dma_addr))
		return;
	dma_debug_entry *entry = alloc_entry();
	if (!entry)
		return;
	entry->dev = dev;
	entry->type = map_single ? TYPE_SINGLE : TYPE_PAGE;
	entry->pfn = page_to_pfn(page);
	entry->offset = offset;
	entry->dev_addr = dma_addr;
	entry->size = size;
	entry->direction = direction;
	entry->map_err = MAP_ERR_NOT_CHECKED;
	check_for_stack(dev, page, offset);
	check_for_illegal_area(dev, (char *)page_address(page) + offset, size);
	add_entry(entry);
}

void debug_dma_unmap_page(struct device *dev, dma_addr_t addr, size_t size, int direction, bool map_single)
{
	if (debugging_off())
		return;
	dma_debug_entry ref = {};
	ref.type = map_single ? TYPE_SINGLE : TYPE_PAGE;
	ref.dev = dev;
	ref.dev_addr = addr;
	ref.size = size;
	ref.direction = direction;
	check_unmap(&ref);
}

void debug_dma_map_sg(struct device *dev, struct scatterlist *sg, int nents, int mapped_ents, int direction)
{
	if (debugging_off())
		return;
	struct scatterlist *s;
	int i;
	for_each_sg(sg, s, mapped_ents, i) {
		dma_debug_entry *entry = alloc_entry();
		if (!entry)
			return;
		entry->type = TYPE_SG;
		entry->dev = dev;
		entry->pfn = page_to_pfn(sg_page(s));
		entry->offset = s->offset;
		entry->size = s->dma_length;
		entry->dev_addr = s->dma_address;
		entry->direction = direction;
		entry->sg_call_ents = nents;
		entry->sg_mapped_ents = mapped_ents;
		check_for_stack(dev, sg_page(s), s->offset);
		check_for_illegal_area(dev, (char *)page_address(sg_page(s)) + s->offset, s->length);
		add_entry(entry);
	}
}

void debug_dma_unmap_sg(struct device *dev, struct scatterlist *sglist, int nelems, int dir)
{
	if (debugging_off())
		return;
	struct scatterlist *s;
	int mapped = 0, i;
	for_each_sg(sglist, s, nelems, i) {
		dma_debug_entry ref = {};
		ref.type = TYPE_SG;
		ref.dev = dev;
		ref.pfn = page_to_pfn(sg_page(s));
		ref.offset = s->offset;
		ref.dev_addr = s->dma_address;
		ref.size = s->dma_length;
		ref.direction = dir;
		ref.sg_call_ents = nelems;
		if (!i)
			mapped = mapped_ents_of(dev, s);
		if (i >= mapped && mapped)
			break;
		check_unmap(&ref);
	}
}

void debug_dma_alloc_coherent(struct device *dev, size_t size, dma_addr_t dma_addr, void *virt)
{
	if (debugging_off() || !virt)
		return;
	dma_debug_entry *entry = alloc_entry();
	if (!entry)
		return;
	entry->type = TYPE_COHERENT;
	entry->dev = dev;
	phys_addr_t phys = is_vmalloc_addr(virt) ? page_to_phys(vmalloc_to_page(virt)) : __pa(virt);
	entry->pfn = PHYS_PFN(phys);
	entry->offset = offset_in_page(virt);
	entry->size = size;
	entry->dev_addr = dma_addr;
	entry->direction = DMA_BIDIRECTIONAL;
	add_entry(entry);
}

void debug_dma_free_coherent(struct device *dev, size_t size, void *virt, dma_addr_t addr)
{
	if (debugging_off() || !virt)
		return;
	dma_debug_entry ref = {};
	ref.type = TYPE_COHERENT;
	ref.dev = dev;
	phys_addr_t phys = is_vmalloc_addr(virt) ? page_to_phys(vmalloc_to_page(virt)) : __pa(virt);
	ref.pfn = PHYS_PFN(phys);
	ref.offset = offset_in_page(virt);
	ref.dev_addr = addr;
	ref.size = size;
	ref.direction = DMA_BIDIRECTIONAL;
	check_unmap(&ref);
}

void debug_dma_sync_single_for_cpu(struct device *dev, dma_addr_t dma_handle, size_t size, int direction)
{
	sync_single(dev, dma_handle, size, direction, true);
}

void debug_dma_sync_single_for_device(struct device *dev, dma_addr_t dma_handle, size_t size, int direction)
{
	sync_single(dev, dma_handle, size, direction, false);
}

void debug_dma_sync_sg_for_cpu(struct device *dev, struct scatterlist *sg, int nelems, int direction)
{
	sync_sg(dev, sg, nelems, direction, true);
}

void debug_dma_sync_sg_for_device(struct device *dev, struct scatterlist *sg, int nelems, int direction)
{
	sync_sg(dev, sg, nelems, direction, false);
}

void debug_dma_dump_mappings(struct device *dev)
{
	for (int idx = 0; idx < kHashSize; idx++) {
		hash_bucket *bucket = &dma_entry_hash[idx];
		unsigned long flags;
		spin_lock_irqsave(&bucket->lock, flags);
		dma_debug_entry *entry;
		list_for_each_entry(entry, &bucket->list, list) {
			if (dev && dev != entry->dev)
				continue;
			printk(KERN_INFO "%s: %s idx %d P=%Lx N=%lx D=%Lx L=%Lx %s %s\n", dev_label(entry->dev),
			       type_names[entry->type], idx,
			       (unsigned long long)entry->pfn * PAGE_SIZE + entry->offset, entry->pfn,
			       (unsigned long long)entry->dev_addr, (unsigned long long)entry->size,
			       dir_names[entry->direction], maperr_names[entry->map_err]);
		}
		spin_unlock_irqrestore(&bucket->lock, flags);
	}
}

}
