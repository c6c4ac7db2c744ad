// The huge-page pool's boot option: the default huge page size.
#include <zorva/pending.h>
#include <zorva/init.h>
#include <zorva/kstrtox.h>
#include "internal.h"

extern "C" {

// Read by the pool's start-up, which falls back to 512 MiB when no size
// class matches.
u64 huge_page_default_size __initdata;

// "default_hugepagesz=": a size with an optional K/M/G/T/P/E suffix; a later
// occurrence wins. Text that does not start with a number gives 0.
int __init huge_page_default_size_setup(char *value)
{
	huge_page_default_size = memparse(value, &value);
	return 1;
}

// Until the pool exists no page is a huge-TLB page.
bool PageHuge(struct page *page)
{
	TALVEK_PENDING();
	return false;
}

struct hstate *hstate_of_page(unsigned long size)
{
	TALVEK_PENDING();
	return nullptr;
}

// Until the pool exists no huge page can be had.
struct page *hugetlb_alloc_page_nodemask(struct hstate *h, int preferred_nid, nodemask_t *nodemask)
{
	TALVEK_PENDING();
	return nullptr;
}

// The pool's lines of the memory report; provided with the pool.
void hugetlb_show_node_counts(void)
{
	TALVEK_PENDING();
}

}

__setup("default_hugepagesz=", huge_page_default_size_setup);
