// Where the leak detector's scans start: the kernel's data, the page
// records of every node and the task stacks; and the early log's memory,
// a section at the end of the image that is not cleared at boot.
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/mm.h>
#include <zorva/mmzone.h>
#include <zorva/memory_model.h>
#include <zorva/bootmem.h>
#include <zorva/memblock.h>
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/vmalloc.h>
#include <zorva/percpu.h>
#include <zorva/cpumask.h>
#include <asm/frame.h>
#include <asm/memory.h>
#include <asm/sections.h>
#include "kmemleak_internal.h"


namespace {

void scan_task_stack(struct task_struct *task, void *)
{
	void *stack = task_stack_get_ref(task);
	if (!stack)
		return;
	kmemleak_scan_block(stack, (char *)stack + THREAD_SIZE, nullptr);
	task_stack_release_ref(task);
}

} // namespace

extern "C" {

void kmemleak_scan_roots(void)
{
	// The data proper (the init data before it goes with the init
	// sections) and the zero-initialised data.
	kmemleak_scan_large_block(__init_end, _edata);
	kmemleak_scan_large_block(__bss_start, __bss_stop);

	// Every CPU's copy of the static per-CPU data.
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		kmemleak_scan_large_block(__per_cpu_start + per_cpu_offset(cpu), __per_cpu_end + per_cpu_offset(cpu));

	// Page records: the private words of pages in use may point at
	// tracked blocks.
	for_each_online_node(nid) {
		pg_data_t *pgdat = NODE_DATA(nid);
		unsigned long end = pgdat->node_start_pfn + pgdat->node_spanned_pages;
		for (unsigned long pfn = pgdat->node_start_pfn; pfn < end; pfn++) {
			if (!pfn_valid(pfn))
				continue;
			struct page *page = pfn_to_page(pfn);
			if (page_ref_count(page) == 0)
				continue;
			kmemleak_scan_block(page, page + 1, nullptr);
		}
	}

	if (kmemleak_stack_scan)
		task_list_walk_threads(scan_task_stack, nullptr);
}

void kmemleak_early_log_release(void)
{
	// The log's pages leave the image: unmapped there, no longer reserved,
	// and handed to the page allocator through the linear map.
	unsigned long size = (unsigned long)(__kmemleak_log_end - __kmemleak_log_start);
	unmap_kernel_range((unsigned long)__kmemleak_log_start, size);
	memblock_free(__pa_symbol(__kmemleak_log_start), size);
	free_reserved_area(lm_alias(__kmemleak_log_start), lm_alias(__kmemleak_log_end), -1,
	                   "kmemleak early log");
}

}
