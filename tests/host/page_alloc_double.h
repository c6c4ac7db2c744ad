// The page allocator's entry points on the host, for tests of code that
// hands pages to it or takes pages from it: frees are recorded, allocations
// come from a queue the test fills.
#pragma once
#include <vector>

struct page;

struct HostPageFree {
	struct page *page;
	unsigned int order;
	int refcount; // the head's count when it was freed
};

// Every __free_pages call since the last reset.
std::vector<HostPageFree> &host_page_frees();

struct HostPageAlloc {
	unsigned int gfp;
	unsigned int order;
	int nid;
};

// Every __alloc_pages_nodemask call since the last reset; each returns the
// next queued page, or null when the queue is empty.
std::vector<HostPageAlloc> &host_page_allocs();
void host_page_alloc_queue(struct page *page);
// The value zone_pcp_batch reports.
void host_pcp_batch_set(int batch);
void host_page_alloc_reset();
