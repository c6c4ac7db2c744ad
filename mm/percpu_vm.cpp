// Per-CPU chunks beyond the first: each is a set of kernel virtual areas
// placed with the same distances between them as the first chunk's groups,
// so that every CPU's unit lies at its first-chunk offset from the chunk
// base. Pages are populated on demand (one order-0 page per CPU on the
// CPU's node), mapped into each unit, and remember their chunk for
// free_percpu; fully free chunks are depopulated and destroyed by the
// balance work.
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/bitmap.h>
#include <zorva/cpumask.h>
#include <zorva/topology.h>
#include <zorva/slab.h>
#include <zorva/mm.h>
#include <zorva/mmzone.h>
#include <zorva/vmalloc.h>
#include <zorva/trace_events.h>
#include <asm/pgtable.h>
#include "percpu_internal.h"

namespace {

// Up to a page from the slab allocator, larger blocks from vmalloc.
void *pcpu_mem_zalloc(size_t size, gfp_t gfp)
{
	if (size <= PAGE_SIZE)
		return kzalloc(size, gfp);
	return vzalloc(size);
}

// The page-pointer scratch array of population: one entry per unit page,
// made once (pcpu_alloc_mutex held).
struct page **pcpu_pages;

struct page **pcpu_get_pages(void)
{
	if (!pcpu_pages)
		pcpu_pages = (struct page **)pcpu_mem_zalloc(
			(size_t)pcpu_nr_units * (size_t)pcpu_unit_pages * sizeof(struct page *), GFP_KERNEL);
	return pcpu_pages;
}

int page_idx(unsigned int cpu, int page)
{
	return (int)pcpu_unit_map[cpu] * pcpu_unit_pages + page;
}

void free_chunk_record(struct pcpu_chunk *chunk)
{
	kvfree(chunk->used_bits);
	kvfree(chunk->edge_bits);
	kvfree(chunk->page_hints);
	kvfree(chunk);
}

// Frees the pages of [first, end) of the CPUs before `upto` (all when
// upto is nr_cpu_ids) and, for CPU `upto`, the pages before `page_upto`.
void free_pages_of(struct page **pages, int first, int end, unsigned int upto, int page_upto)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		if (cpu > upto)
			break;
		int stop = cpu == upto ? page_upto : end;
		for (int i = first; i < stop; i++) {
			struct page *page = pages[page_idx(cpu, i)];
			if (page)
				__free_pages(page, 0);
			pages[page_idx(cpu, i)] = nullptr;
		}
	}
}

} // namespace

extern "C" {

struct pcpu_chunk *pcpu_chunk_create(gfp_t gfp)
{
	if (!slab_ready()) {
		WARN_ONCE(true, "percpu: chunk creation before the slab allocator\n");
		return nullptr;
	}
	auto *chunk = (struct pcpu_chunk *)pcpu_mem_zalloc(pcpu_chunk_struct_size, gfp);
	if (!chunk)
		return nullptr;
	chunk->nr_pages = pcpu_unit_pages;
	int map_bits = pcpu_chunk_map_bits(chunk);
	chunk->used_bits = (unsigned long *)pcpu_mem_zalloc(BITS_TO_LONGS(map_bits) * sizeof(long), gfp);
	chunk->edge_bits = (unsigned long *)pcpu_mem_zalloc(BITS_TO_LONGS(map_bits + 1) * sizeof(long), gfp);
	chunk->page_hints = (struct pcpu_block_hint *)pcpu_mem_zalloc(
		(size_t)chunk->nr_pages * sizeof(struct pcpu_block_hint), gfp);
	if (!chunk->used_bits || !chunk->edge_bits || !chunk->page_hints) {
		free_chunk_record(chunk);
		return nullptr;
	}
	INIT_LIST_HEAD(&chunk->list);
	pcpu_chunk_maps_init(chunk);

	struct vm_kernel_area **areas = vm_area_reserve_pcpu_set(pcpu_group_offsets, pcpu_group_sizes,
	                                                         pcpu_nr_groups, pcpu_atom_size);
	if (!areas) {
		free_chunk_record(chunk);
		return nullptr;
	}
	chunk->data = areas;
	chunk->base_addr = (char *)areas[0]->addr - pcpu_group_offsets[0];
	trace_percpu_create_chunk(chunk->base_addr);
	return chunk;
}

void pcpu_chunk_destroy(struct pcpu_chunk *chunk)
{
	if (!chunk)
		return;
	trace_percpu_destroy_chunk(chunk->base_addr);
	if (chunk->data)
		vm_area_release_pcpu_set((struct vm_kernel_area **)chunk->data, pcpu_nr_groups);
	free_chunk_record(chunk);
}

int pcpu_chunk_populate(struct pcpu_chunk *chunk, int first, int end)
{
	struct page **pages = pcpu_get_pages();
	if (!pages)
		return -ENOMEM;
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		for (int i = first; i < end; i++) {
			struct page *page = __alloc_pages_nodemask(GFP_KERNEL | __GFP_COLD, 0, cpu_to_node((int)cpu),
			                                           nullptr);
			if (!page) {
				free_pages_of(pages, first, end, cpu, i);
				return -ENOMEM;
			}
			pages[page_idx(cpu, i)] = page;
		}
	}

	unsigned long size = (unsigned long)(end - first) << PAGE_SHIFT;
	for_each_possible_cpu(cpu) {
		int err = kernel_range_map_pages(pcpu_unit_page_addr(chunk, cpu, first), size, PAGE_KERNEL,
		                                 &pages[page_idx(cpu, first)]);
		if (err < 0) {
			unsigned int done;
			for_each_possible_cpu(done) {
				if (done == cpu)
					break;
				unmap_kernel_range_noflush(pcpu_unit_page_addr(chunk, done, first), size);
			}
			flush_tlb_kernel_range(pcpu_unit_page_addr(chunk, pcpu_low_unit_cpu, first),
			                       pcpu_unit_page_addr(chunk, pcpu_high_unit_cpu, end));
			free_pages_of(pages, first, end, nr_cpu_ids, 0);
			return -ENOMEM;
		}
	}
	// free_percpu finds the chunk through the pages.
	for_each_possible_cpu(cpu)
		for (int i = first; i < end; i++)
			pages[page_idx(cpu, i)]->index = (unsigned long)chunk;
	return 0;
}

void pcpu_chunk_depopulate(struct pcpu_chunk *chunk, int first, int end)
{
	WARN_ON(chunk->immutable);
	struct page **pages = pcpu_get_pages();
	if (!pages)
		return;
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		for (int i = first; i < end; i++) {
			struct page *page = vmalloc_to_page((void *)pcpu_unit_page_addr(chunk, cpu, i));
			WARN_ON(!page);
			pages[page_idx(cpu, i)] = page;
		}
	}
	// No TLB flush: the vmalloc range is purged lazily, and nothing may
	// touch a depopulated page of a free area.
	unsigned long size = (unsigned long)(end - first) << PAGE_SHIFT;
	for_each_possible_cpu(cpu)
		unmap_kernel_range_noflush(pcpu_unit_page_addr(chunk, cpu, first), size);
	free_pages_of(pages, first, end, nr_cpu_ids, 0);
}

}
