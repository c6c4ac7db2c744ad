// The page allocator's entry points on the host (see page_alloc_host.h).
#include <deque>
#include "page_alloc_double.h"
#include <zorva/mmzone.h>

static std::vector<HostPageFree> g_frees;
static std::vector<HostPageAlloc> g_allocs;
static std::deque<struct page *> g_queue;
static int g_batch = 1;

std::vector<HostPageFree> &host_page_frees() { return g_frees; }
std::vector<HostPageAlloc> &host_page_allocs() { return g_allocs; }
void host_page_alloc_queue(struct page *page) { g_queue.push_back(page); }
void host_pcp_batch_set(int batch) { g_batch = batch; }

void host_page_alloc_reset()
{
	g_frees.clear();
	g_allocs.clear();
	g_queue.clear();
	g_batch = 1;
}

extern "C" {

void __free_pages(struct page *page, unsigned int order)
{
	g_frees.push_back({page, order, page_ref_count(page)});
}

struct page *__alloc_pages_nodemask(gfp_t gfp, unsigned int order, int preferred_nid,
                                    nodemask_t *nodemask)
{
	g_allocs.push_back({gfp, order, preferred_nid});
	if (g_queue.empty())
		return nullptr;
	struct page *page = g_queue.front();
	g_queue.pop_front();
	return page;
}

int zone_pcp_batch(struct zone *zone) { return g_batch; }

}
