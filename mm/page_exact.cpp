// Splitting a block into single pages, and allocations of an exact number
// of pages: the power-of-two block's pages beyond the request are freed.
#include <zorva/mm.h>
#include <zorva/topology.h>
#include <zorva/mmdebug.h>
#include "internal.h"

namespace {

// The smallest order whose block holds size bytes.
unsigned int exact_order(size_t size)
{
	unsigned int order = 0;
	while ((PAGE_SIZE << order) < size)
		order++;
	return order;
}

void *exact_block_trim(unsigned long addr, unsigned int order, size_t size)
{
	if (!addr)
		return nullptr;
	unsigned long end = addr + (PAGE_SIZE << order);
	unsigned long used = addr + ALIGN(size, PAGE_SIZE);
	split_page(virt_to_page((void *)addr), order);
	for (; used < end; used += PAGE_SIZE)
		free_page(used);
	return (void *)addr;
}

} // namespace

extern "C" {

void split_page(struct page *page, unsigned int order)
{
	for (unsigned long i = 1; i < (1UL << order); i++)
		set_page_count(page + i, 1);
}

// A request for no bytes gets nothing: keeping no page would free the very
// page whose address is returned.
void *alloc_pages_exact(size_t size, gfp_t gfp)
{
	if (!size)
		return nullptr;
	unsigned int order = exact_order(size);
	return exact_block_trim(__get_free_pages(gfp, order), order, size);
}

void *alloc_pages_exact_on_node(int nid, size_t size, gfp_t gfp)
{
	if (!size)
		return nullptr;
	unsigned int order = exact_order(size);
	if (nid == NUMA_NO_NODE)
		nid = numa_node_id();
	struct page *page = __alloc_pages_nodemask(gfp, order, nid, nullptr);
	if (!page)
		return nullptr;
	return exact_block_trim((unsigned long)page_address(page), order, size);
}

void free_pages_exact(void *addr, size_t size)
{
	unsigned long a = (unsigned long)addr;
	unsigned long end = a + ALIGN(size, PAGE_SIZE);
	for (; a < end; a += PAGE_SIZE)
		free_page(a);
}

}
