// The per-CPU allocator: memory that exists once per possible CPU at the
// same offset from each CPU's per-CPU base. Chunks hold one unit per CPU;
// the first chunk is built at boot in linear-mapped memory from the layout
// the architecture asks for (the static per-CPU section, a region reserved
// for modules' static per-CPU data and a first dynamic region). Allocation
// searches the chunks' slot lists, fullest first; atomic requests use only
// populated pages and never sleep.
#define pr_fmt(fmt) "percpu: " fmt

#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/log2.h>
#include <zorva/bitops.h>
#include <zorva/find_bit.h>
#include <zorva/spinlock.h>
#include <zorva/mutex.h>
#include <zorva/cpumask.h>
#include <zorva/memblock.h>
#include <zorva/slab.h>
#include <zorva/kmemleak.h>
#include <zorva/workqueue.h>
#include <zorva/vmalloc.h>
#include <zorva/trace_events.h>
#include <zorva/mm.h>
#include <zorva/cache.h>
#include <asm/memory.h>
#include "internal.h"
#include "percpu_internal.h"

extern "C" {

// The unit offset of each possible CPU from the chunk's base.
unsigned long *pcpu_unit_offsets;
// Address of unit 0 of the first chunk.
void *pcpu_base_addr;
struct pcpu_chunk *pcpu_first_chunk;

// The allocator queues its chunk-balancing work only once this is set:
// before the workqueues exist that work could not run.
bool percpu_async_balance_enabled;

int pcpu_unit_size;
size_t pcpu_atom_size;
size_t pcpu_chunk_struct_size;
int pcpu_nr_groups;
int pcpu_nr_units;
unsigned long *pcpu_group_offsets;
unsigned long *pcpu_group_sizes;
unsigned int *pcpu_unit_map;
unsigned int pcpu_low_unit_cpu, pcpu_high_unit_cpu;

}

namespace {

bool pcpu_atomic_alloc_failed;
int pcpu_warn_budget = 10;

DEFINE_MUTEX(pcpu_alloc_mutex);

void pcpu_balance_run(struct work_item *work);
DECLARE_WORK(pcpu_balance_work, pcpu_balance_run);

// Per-CPU pointers address the static section's link address; chunk
// addresses are unit 0's.
void *addr_to_pcpu_ptr(void *addr)
{
	return (void *)((unsigned long)addr - (unsigned long)pcpu_base_addr +
	                (unsigned long)__per_cpu_start);
}

void *pcpu_ptr_to_addr(const void *ptr)
{
	return (void *)((unsigned long)ptr + (unsigned long)pcpu_base_addr -
	                (unsigned long)__per_cpu_start);
}

void *chunk_unit_addr(struct pcpu_chunk *chunk, unsigned int cpu, int off)
{
	return (char *)chunk->base_addr + pcpu_unit_offsets[cpu] + off;
}

void schedule_balance_work(void)
{
	if (percpu_async_balance_enabled)
		queue_work_on(WORK_CPU_UNBOUND, system_wq, &pcpu_balance_work);
}

// Whether the byte address lies in the visible part of a first-chunk
// region.
bool in_region(const struct pcpu_chunk *chunk, unsigned long addr)
{
	if (!chunk)
		return false;
	unsigned long base = (unsigned long)chunk->base_addr;
	return addr >= base + (unsigned long)chunk->head_hidden &&
	       addr < base + (unsigned long)chunk->nr_pages * PAGE_SIZE - (unsigned long)chunk->tail_hidden;
}

// The chunk of an address in unit 0.
struct pcpu_chunk *chunk_of_addr(void *addr)
{
	if (in_region(pcpu_first_chunk, (unsigned long)addr))
		return pcpu_first_chunk;
	if (in_region(pcpu_reserved_chunk, (unsigned long)addr))
		return pcpu_reserved_chunk;
	// Dynamic chunks record themselves in the pages behind their units;
	// the address moves into this CPU's unit, which is mapped.
	addr = (char *)addr + pcpu_unit_offsets[smp_processor_id()];
	struct page *page = vmalloc_to_page(addr);
	return page ? (struct pcpu_chunk *)page->index : nullptr;
}

void *pcpu_alloc_core(size_t size, size_t align, bool reserved, gfp_t gfp)
{
	bool is_atomic = (gfp & GFP_KERNEL) != GFP_KERNEL;
	bool do_warn = !(gfp & __GFP_NOWARN);
	const char *err = nullptr;
	struct pcpu_chunk *chunk = nullptr;
	unsigned long flags;
	int off = -1;

	if (align < PCPU_MIN_ALLOC_SIZE)
		align = PCPU_MIN_ALLOC_SIZE;
	size = ALIGN(size, (size_t)PCPU_MIN_ALLOC_SIZE);
	if (!size || size > PCPU_MIN_UNIT_SIZE || align > PCPU_MIN_UNIT_SIZE || !is_power_of_2(align)) {
		WARN(do_warn, "illegal size (%zu) or align (%zu) for percpu allocation\n", size, align);
		return nullptr;
	}
	int bits = (int)(size >> PCPU_MIN_ALLOC_SHIFT);
	size_t bit_align = align >> PCPU_MIN_ALLOC_SHIFT;

	if (!is_atomic)
		mutex_lock(&pcpu_alloc_mutex);
	spin_lock_irqsave(&pcpu_lock, flags);

	if (reserved && pcpu_reserved_chunk) {
		chunk = pcpu_reserved_chunk;
		off = pcpu_block_fit_find(chunk, bits, bit_align, is_atomic);
		if (off >= 0)
			off = pcpu_area_alloc(chunk, bits, bit_align, off);
		if (off >= 0)
			goto area_found;
		err = "alloc from reserved chunk failed";
		goto fail_unlock;
	}

	for (;;) {
		for (int slot = pcpu_size_to_slot((int)size); slot < pcpu_nr_slots; slot++) {
			struct pcpu_chunk *next;
			list_for_each_entry_safe(chunk, next, &pcpu_slot[slot], list) {
				off = pcpu_block_fit_find(chunk, bits, bit_align, is_atomic);
				if (off < 0)
					continue;
				off = pcpu_area_alloc(chunk, bits, bit_align, off);
				if (off >= 0)
					goto area_found;
			}
		}
		spin_unlock_irqrestore(&pcpu_lock, flags);
		if (is_atomic) {
			err = "atomic alloc failed, no space left";
			goto fail;
		}
		// Atomic allocations fail; the others make a fully free chunk
		// when there is none and search again.
		if (list_empty(&pcpu_slot[pcpu_nr_slots - 1])) {
			chunk = pcpu_chunk_create(gfp);
			if (!chunk) {
				err = "failed to allocate new chunk";
				goto fail;
			}
			spin_lock_irqsave(&pcpu_lock, flags);
			list_add(&chunk->list, &pcpu_slot[pcpu_chunk_slot_of(chunk)]);
		} else {
			spin_lock_irqsave(&pcpu_lock, flags);
		}
	}

area_found:
	spin_unlock_irqrestore(&pcpu_lock, flags);

	if (!is_atomic) {
		// Populate the pages of the area that are not yet.
		int page_start = off / (int)PAGE_SIZE;
		int page_end = (int)DIV_ROUND_UP((size_t)off + size, (size_t)PAGE_SIZE);
		int rs = (int)find_next_zero_bit(chunk->populated, (unsigned long)page_end,
		                                 (unsigned long)page_start);
		while (rs < page_end) {
			int re = (int)find_next_bit(chunk->populated, (unsigned long)page_end, (unsigned long)rs);
			WARN_ON(chunk->immutable);
			int ret = pcpu_chunk_populate(chunk, rs, re);
			spin_lock_irqsave(&pcpu_lock, flags);
			if (ret) {
				pcpu_area_free(chunk, off);
				err = "failed to populate";
				goto fail_unlock;
			}
			pcpu_chunk_mark_populated(chunk, rs, re, true);
			spin_unlock_irqrestore(&pcpu_lock, flags);
			rs = (int)find_next_zero_bit(chunk->populated, (unsigned long)page_end, (unsigned long)re);
		}
		mutex_unlock(&pcpu_alloc_mutex);
	}

	if (pcpu_nr_empty_pop_pages < PCPU_EMPTY_POP_PAGES_LOW)
		schedule_balance_work();

	{
		unsigned int cpu;
		for_each_possible_cpu(cpu)
			memset(chunk_unit_addr(chunk, cpu, off), 0, size);
		void *ptr = addr_to_pcpu_ptr((char *)chunk->base_addr + off);
		kmemleak_alloc_percpu(ptr, size, gfp);
		trace_percpu_alloc_percpu(reserved, is_atomic, size, align, chunk->base_addr, off, ptr);
		return ptr;
	}

fail_unlock:
	spin_unlock_irqrestore(&pcpu_lock, flags);
fail:
	trace_percpu_alloc_percpu_fail(reserved, is_atomic, size, align);
	if (!is_atomic && do_warn && pcpu_warn_budget > 0) {
		pr_warn("allocation failed, size=%zu align=%zu atomic=%d, %s\n", size, align, is_atomic, err);
		dump_stack();
		if (!--pcpu_warn_budget)
			pr_info("limit reached, disable warning\n");
	}
	if (is_atomic) {
		// The balance work stocks populated pages for the next try.
		pcpu_atomic_alloc_failed = true;
		schedule_balance_work();
	} else {
		mutex_unlock(&pcpu_alloc_mutex);
	}
	return nullptr;
}

// Moves every fully free chunk but the first to a private list and destroys
// it; then keeps PCPU_EMPTY_POP_PAGES_HIGH empty populated pages in stock.
void pcpu_balance_run(struct work_item *)
{
	LIST_HEAD(to_free);
	struct list_head *free_head = &pcpu_slot[pcpu_nr_slots - 1];
	struct pcpu_chunk *chunk, *next;
	unsigned long flags;

	mutex_lock(&pcpu_alloc_mutex);
	spin_lock_irqsave(&pcpu_lock, flags);
	list_for_each_entry_safe(chunk, next, free_head, list) {
		WARN_ON(chunk->immutable);
		// Keep one.
		if (chunk == list_first_entry(free_head, struct pcpu_chunk, list))
			continue;
		list_move(&chunk->list, &to_free);
	}
	spin_unlock_irqrestore(&pcpu_lock, flags);

	list_for_each_entry_safe(chunk, next, &to_free, list) {
		int rs = (int)find_next_bit(chunk->populated, (unsigned long)chunk->nr_pages, 0);
		while (rs < chunk->nr_pages) {
			int re = (int)find_next_zero_bit(chunk->populated, (unsigned long)chunk->nr_pages,
			                                 (unsigned long)rs);
			pcpu_chunk_depopulate(chunk, rs, re);
			spin_lock_irqsave(&pcpu_lock, flags);
			pcpu_chunk_mark_depopulated(chunk, rs, re);
			spin_unlock_irqrestore(&pcpu_lock, flags);
			rs = (int)find_next_bit(chunk->populated, (unsigned long)chunk->nr_pages, (unsigned long)re);
		}
		list_del(&chunk->list);
		pcpu_chunk_destroy(chunk);
	}

	for (;;) {
		int nr_to_pop;
		spin_lock_irqsave(&pcpu_lock, flags);
		if (pcpu_atomic_alloc_failed) {
			nr_to_pop = PCPU_EMPTY_POP_PAGES_HIGH;
			pcpu_atomic_alloc_failed = false;
		} else {
			nr_to_pop = clamp(PCPU_EMPTY_POP_PAGES_HIGH - pcpu_nr_empty_pop_pages, 0,
			                  PCPU_EMPTY_POP_PAGES_HIGH);
		}
		spin_unlock_irqrestore(&pcpu_lock, flags);

		int first_slot = pcpu_size_to_slot((int)PAGE_SIZE);
		for (int slot = first_slot; slot < pcpu_nr_slots && nr_to_pop > 0; slot++) {
			struct pcpu_chunk *found = nullptr;
			spin_lock_irqsave(&pcpu_lock, flags);
			list_for_each_entry(chunk, &pcpu_slot[slot], list) {
				if (chunk->pages_populated < chunk->nr_pages) {
					found = chunk;
					break;
				}
			}
			spin_unlock_irqrestore(&pcpu_lock, flags);
			if (!found)
				continue;
			int rs = (int)find_next_zero_bit(found->populated, (unsigned long)found->nr_pages, 0);
			while (rs < found->nr_pages && nr_to_pop > 0) {
				int re = (int)find_next_bit(found->populated, (unsigned long)found->nr_pages,
				                            (unsigned long)rs);
				int nr = min(re - rs, nr_to_pop);
				if (pcpu_chunk_populate(found, rs, rs + nr)) {
					nr_to_pop = 0;
					break;
				}
				spin_lock_irqsave(&pcpu_lock, flags);
				pcpu_chunk_mark_populated(found, rs, rs + nr, false);
				spin_unlock_irqrestore(&pcpu_lock, flags);
				nr_to_pop -= nr;
				rs = (int)find_next_zero_bit(found->populated, (unsigned long)found->nr_pages,
				                             (unsigned long)(rs + nr));
			}
		}
		if (nr_to_pop <= 0)
			break;
		// Still short: a new chunk, then the same again.
		chunk = pcpu_chunk_create(GFP_KERNEL);
		if (!chunk)
			break;
		spin_lock_irqsave(&pcpu_lock, flags);
		list_add(&chunk->list, &pcpu_slot[pcpu_chunk_slot_of(chunk)]);
		spin_unlock_irqrestore(&pcpu_lock, flags);
	}
	mutex_unlock(&pcpu_alloc_mutex);
}

// ---- The first chunk ----

void *boot_zalloc(size_t size)
{
	return memblock_virt_alloc_try_nid(size, SMP_CACHE_BYTES, 0, BOOTMEM_ALLOC_ACCESSIBLE, NUMA_NO_NODE);
}

void boot_free(void *ptr, size_t size) { __memblock_free_early(__pa(ptr), size); }

// A first-chunk region: [start, start + map_size) of unit 0, inside whole
// pages whose head and tail are hidden (marked allocated).
struct pcpu_chunk *__init first_chunk_region(unsigned long start, int map_size)
{
	unsigned long aligned = start & PAGE_MASK;
	int start_offset = (int)(start - aligned);
	int region_size = (int)ALIGN((unsigned long)(start_offset + map_size), PAGE_SIZE);
	int nr_pages = region_size >> PAGE_SHIFT;
	int map_bits = nr_pages * PCPU_BITS_PER_BLOCK;

	auto *chunk = (struct pcpu_chunk *)boot_zalloc(sizeof(struct pcpu_chunk) +
	                                               BITS_TO_LONGS(nr_pages) * sizeof(unsigned long));
	INIT_LIST_HEAD(&chunk->list);
	chunk->base_addr = (void *)aligned;
	chunk->nr_pages = nr_pages;
	chunk->used_bits = (unsigned long *)boot_zalloc(BITS_TO_LONGS(map_bits) * sizeof(unsigned long));
	chunk->edge_bits =
		(unsigned long *)boot_zalloc(BITS_TO_LONGS(map_bits + 1) * sizeof(unsigned long));
	chunk->page_hints =
		(struct pcpu_block_hint *)boot_zalloc(nr_pages * sizeof(struct pcpu_block_hint));
	chunk->immutable = true;
	pcpu_chunk_maps_init(chunk);

	chunk->head_hidden = start_offset;
	chunk->tail_hidden = region_size - start_offset - map_size;
	if (chunk->head_hidden)
		pcpu_area_claim(chunk, 0, chunk->head_hidden / PCPU_MIN_ALLOC_SIZE);
	if (chunk->tail_hidden)
		pcpu_area_claim(chunk, (start_offset + map_size) / PCPU_MIN_ALLOC_SIZE,
		                chunk->tail_hidden / PCPU_MIN_ALLOC_SIZE);
	// Every page is there already.
	bitmap_fill(chunk->populated, (unsigned)nr_pages);
	chunk->pages_populated = nr_pages;
	pcpu_chunk_hint_refresh(chunk);
	return chunk;
}

[[noreturn]] void __init setup_failed(const struct pcpu_layout *ai, const char *what)
{
	pr_emerg("failed to initialize, %s\n", what);
	pr_emerg("cpu_possible_mask=%*pb\n", cpumask_pr_args(cpu_possible_mask));
	pcpu_layout_dump(KERN_EMERG, ai);
	BUG();
}

#define PCPU_SETUP_BUG_ON(ai, cond)                                            \
	do {                                                                       \
		if (unlikely(cond))                                                    \
			setup_failed(ai, #cond);                                           \
	} while (0)

// The early option "percpu_alloc": only the embedding allocator is built.
int __init percpu_alloc_setup(char *value)
{
	if (!value)
		return -EINVAL;
	if (strcmp(value, "embed"))
		pr_warn("unknown allocator %s specified\n", value);
	return 0;
}
early_param("percpu_alloc", percpu_alloc_setup);

} // namespace

extern "C" {

void *__alloc_percpu_gfp(size_t size, size_t align, gfp_t gfp)
{
	return pcpu_alloc_core(size, align, false, gfp);
}

void *__alloc_percpu(size_t size, size_t align) { return pcpu_alloc_core(size, align, false, GFP_KERNEL); }

void *pcpu_alloc_reserved(size_t size, size_t align)
{
	return pcpu_alloc_core(size, align, true, GFP_KERNEL);
}

void free_percpu(void __percpu *ptr)
{
	if (!ptr)
		return;
	kmemleak_free_percpu(ptr);
	void *addr = pcpu_ptr_to_addr(ptr);
	unsigned long flags;
	bool need_balance = false;

	spin_lock_irqsave(&pcpu_lock, flags);
	struct pcpu_chunk *chunk = chunk_of_addr(addr);
	if (WARN_ON_ONCE(!chunk)) {
		spin_unlock_irqrestore(&pcpu_lock, flags);
		return;
	}
	int off = (int)((char *)addr - (char *)chunk->base_addr);
	pcpu_area_free(chunk, off);
	// A second fully free chunk is one too many.
	if (chunk->bytes_free == pcpu_unit_size) {
		struct pcpu_chunk *pos;
		list_for_each_entry(pos, &pcpu_slot[pcpu_nr_slots - 1], list) {
			if (pos != chunk) {
				need_balance = true;
				break;
			}
		}
	}
	trace_percpu_free_percpu(chunk->base_addr, off, ptr);
	spin_unlock_irqrestore(&pcpu_lock, flags);
	if (need_balance)
		schedule_balance_work();
}

bool percpu_static_addr_check(unsigned long addr, unsigned long *canon_addr)
{
	unsigned long base = (unsigned long)pcpu_base_addr;
	unsigned long static_size = (unsigned long)(__per_cpu_end - __per_cpu_start);
	if (!pcpu_unit_offsets)
		return false;
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		unsigned long start = base + pcpu_unit_offsets[cpu];
		if (addr >= start && addr < start + static_size) {
			if (canon_addr)
				*canon_addr = addr - start + base + pcpu_unit_offsets[0];
			return true;
		}
	}
	return false;
}

bool percpu_static_addr_test(unsigned long addr) { return percpu_static_addr_check(addr, nullptr); }

phys_addr_t percpu_addr_to_phys(void *addr)
{
	void *first_start = pcpu_base_addr;
	bool in_first = false;
	if (pcpu_first_chunk) {
		unsigned long first_low = (unsigned long)first_start + pcpu_unit_offsets[pcpu_low_unit_cpu];
		unsigned long first_high = (unsigned long)first_start + pcpu_unit_offsets[pcpu_high_unit_cpu] +
		                           (unsigned long)pcpu_unit_size;
		in_first = (unsigned long)addr >= first_low && (unsigned long)addr < first_high;
	}
	if (in_first)
		return __pa(addr);
	struct page *page = vmalloc_to_page(addr);
	return page ? page_to_phys(page) + offset_in_page(addr) : 0;
}

int __init pcpu_first_chunk_setup(const struct pcpu_layout *ai, void *base_addr)
{
	size_t size_sum = ai->static_size + ai->reserved_size + ai->dyn_size;

	PCPU_SETUP_BUG_ON(ai, ai->nr_groups <= 0);
	PCPU_SETUP_BUG_ON(ai, !ai->static_size);
	PCPU_SETUP_BUG_ON(ai, offset_in_page(__per_cpu_start));
	PCPU_SETUP_BUG_ON(ai, !base_addr);
	PCPU_SETUP_BUG_ON(ai, offset_in_page(base_addr));
	PCPU_SETUP_BUG_ON(ai, ai->unit_size < size_sum);
	PCPU_SETUP_BUG_ON(ai, offset_in_page(ai->unit_size));
	PCPU_SETUP_BUG_ON(ai, ai->unit_size < PCPU_MIN_UNIT_SIZE);
	PCPU_SETUP_BUG_ON(ai, ai->dyn_size < PERCPU_DYNAMIC_EARLY_SIZE);
	PCPU_SETUP_BUG_ON(ai, !IS_ALIGNED(ai->reserved_size, PCPU_MIN_ALLOC_SIZE));

	unsigned int ids = nr_cpu_ids;
	pcpu_group_offsets = (unsigned long *)boot_zalloc(ai->nr_groups * sizeof(unsigned long));
	pcpu_group_sizes = (unsigned long *)boot_zalloc(ai->nr_groups * sizeof(unsigned long));
	pcpu_unit_map = (unsigned int *)boot_zalloc(ids * sizeof(unsigned int));
	pcpu_unit_offsets = (unsigned long *)boot_zalloc(ids * sizeof(unsigned long));
	for (unsigned int cpu = 0; cpu < ids; cpu++)
		pcpu_unit_map[cpu] = UINT_MAX;

	pcpu_low_unit_cpu = pcpu_high_unit_cpu = UINT_MAX;
	unsigned int unit = 0;
	for (int g = 0; g < ai->nr_groups; g++) {
		const struct pcpu_layout_group *gi = &ai->groups[g];
		pcpu_group_offsets[g] = gi->group_offset;
		pcpu_group_sizes[g] = (unsigned long)gi->unit_count * ai->unit_size;
		for (int i = 0; i < gi->unit_count; i++) {
			int cpu = gi->cpu_map[i];
			if (cpu == PCPU_UNIT_UNUSED)
				continue;
			PCPU_SETUP_BUG_ON(ai, (unsigned int)cpu >= nr_cpu_ids);
			PCPU_SETUP_BUG_ON(ai, !cpu_possible((unsigned int)cpu));
			PCPU_SETUP_BUG_ON(ai, pcpu_unit_map[cpu] != UINT_MAX);
			pcpu_unit_map[cpu] = unit + (unsigned int)i;
			pcpu_unit_offsets[cpu] = gi->group_offset + (unsigned long)i * ai->unit_size;
			if (pcpu_low_unit_cpu == UINT_MAX ||
			    pcpu_unit_offsets[cpu] < pcpu_unit_offsets[pcpu_low_unit_cpu])
				pcpu_low_unit_cpu = (unsigned int)cpu;
			if (pcpu_high_unit_cpu == UINT_MAX ||
			    pcpu_unit_offsets[cpu] > pcpu_unit_offsets[pcpu_high_unit_cpu])
				pcpu_high_unit_cpu = (unsigned int)cpu;
		}
		unit += (unsigned int)gi->unit_count;
	}
	pcpu_nr_units = (int)unit;
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		PCPU_SETUP_BUG_ON(ai, pcpu_unit_map[cpu] == UINT_MAX);

	pcpu_layout_dump(KERN_DEBUG, ai);

	pcpu_nr_groups = ai->nr_groups;
	pcpu_unit_pages = (int)(ai->unit_size >> PAGE_SHIFT);
	pcpu_unit_size = pcpu_unit_pages << PAGE_SHIFT;
	pcpu_atom_size = ai->atom_size;
	pcpu_chunk_struct_size =
		sizeof(struct pcpu_chunk) + BITS_TO_LONGS(pcpu_unit_pages) * sizeof(unsigned long);
	pcpu_nr_slots = max(fls((unsigned)pcpu_unit_size) - PCPU_SLOT_BASE_SHIFT + 2, 1) + 2;
	pcpu_slot = (struct list_head *)boot_zalloc(pcpu_nr_slots * sizeof(struct list_head));
	for (int i = 0; i < pcpu_nr_slots; i++)
		INIT_LIST_HEAD(&pcpu_slot[i]);

	// The static part rounded to the granule; the dynamic part shrinks by
	// what the rounding took.
	size_t static_size = ALIGN(ai->static_size, (size_t)PCPU_MIN_ALLOC_SIZE);
	size_t dyn_size = ai->dyn_size - (static_size - ai->static_size);
	unsigned long region = (unsigned long)base_addr + static_size;

	struct pcpu_chunk *dyn_chunk;
	if (ai->reserved_size) {
		pcpu_reserved_chunk = first_chunk_region(region, (int)ai->reserved_size);
		dyn_chunk = first_chunk_region(region + ai->reserved_size, (int)dyn_size);
	} else {
		dyn_chunk = first_chunk_region(region, (int)dyn_size);
	}
	pcpu_first_chunk = dyn_chunk;
	// The reserved chunk's empty pages are not counted.
	pcpu_nr_empty_pop_pages = dyn_chunk->pages_empty_populated;
	list_add(&dyn_chunk->list, &pcpu_slot[pcpu_chunk_slot_of(dyn_chunk)]);
	trace_percpu_create_chunk(base_addr);
	pcpu_base_addr = base_addr;
	return 0;
}

int __init pcpu_first_chunk_embed(size_t reserved_size, size_t dyn_size, size_t atom_size,
                                  pcpu_cpu_distance_fn cpu_distance, pcpu_boot_alloc_fn alloc_fn,
                                  pcpu_boot_free_fn free_fn)
{
	size_t static_size = (size_t)(__per_cpu_end - __per_cpu_start);
	struct pcpu_layout *ai = pcpu_build_layout(static_size, reserved_size, dyn_size, atom_size,
	                                           cpu_distance, boot_zalloc, boot_free);
	if (!ai)
		return -EINVAL;
	size_t size_sum = ai->static_size + ai->reserved_size + ai->dyn_size;
	void **areas = (void **)boot_zalloc(ai->nr_groups * sizeof(void *));
	unsigned long base = ULONG_MAX, max_end = 0;
	int rc = 0;

	for (int g = 0; g < ai->nr_groups; g++) {
		struct pcpu_layout_group *gi = &ai->groups[g];
		int first_cpu = PCPU_UNIT_UNUSED;
		for (int i = 0; i < gi->unit_count && first_cpu == PCPU_UNIT_UNUSED; i++)
			first_cpu = gi->cpu_map[i];
		BUG_ON(first_cpu == PCPU_UNIT_UNUSED);
		size_t bytes = (size_t)gi->unit_count * ai->unit_size;
		void *ptr = alloc_fn((unsigned int)first_cpu, bytes, atom_size);
		if (!ptr) {
			rc = -ENOMEM;
			goto out_free_areas;
		}
		// Per-CPU memory is tracked per allocation, not as this block.
		kmemleak_free(ptr);
		areas[g] = ptr;
		base = min(base, (unsigned long)ptr);
		max_end = max(max_end, (unsigned long)ptr + bytes);
	}
	{
		unsigned long max_distance = max_end - base;
		unsigned long vm_span = (VMALLOC_END - VMALLOC_START) * 3 / 4;
		if (max_distance > vm_span)
			pr_warn("max_distance=0x%lx too large for vmalloc space 0x%lx\n", max_distance, vm_span);
	}

	for (int g = 0; g < ai->nr_groups; g++) {
		struct pcpu_layout_group *gi = &ai->groups[g];
		char *ptr = (char *)areas[g];
		for (int i = 0; i < gi->unit_count; i++, ptr += ai->unit_size) {
			if (gi->cpu_map[i] == PCPU_UNIT_UNUSED) {
				free_fn(ptr, ai->unit_size);
				continue;
			}
			memcpy(ptr, __per_cpu_start, ai->static_size);
			free_fn(ptr + size_sum, ai->unit_size - size_sum);
		}
		gi->group_offset = (unsigned long)areas[g] - base;
	}

	pr_info("Embedded %zu pages/cpu @%p s%zu r%zu d%zu u%zu\n", PFN_DOWN(size_sum), (void *)base,
	        ai->static_size, ai->reserved_size, ai->dyn_size, ai->unit_size);
	rc = pcpu_first_chunk_setup(ai, (void *)base);
	goto out_free;

out_free_areas:
	for (int g = 0; g < ai->nr_groups; g++)
		if (areas[g])
			free_fn(areas[g], (size_t)ai->groups[g].unit_count * ai->unit_size);
out_free:
	boot_free(ai, ai->record_size);
	boot_free(areas, ai->nr_groups * sizeof(void *));
	return rc;
}

int __init percpu_async_balance_start(void)
{
	percpu_async_balance_enabled = true;
	return 0;
}

}

subsys_initcall(percpu_async_balance_start);
