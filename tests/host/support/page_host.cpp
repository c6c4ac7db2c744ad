// Pages on the host: a page is named by its page-aligned host address, and
// its physical address is that address unless a test gives it another one.
#include <cstdint>
#include <map>
#include "host_services.h"
#include <zorva/config.h>
#include <zorva/mm.h>

static constexpr uintptr_t page_size = 1UL << CONFIG_PAGE_SHIFT;
static std::map<uintptr_t, unsigned long long> page_phys;

void host_page_set_phys(const void *addr, unsigned long long phys)
{
	page_phys[(uintptr_t)addr & ~(page_size - 1)] = phys;
}

void host_page_reset() { page_phys.clear(); }

extern "C" struct page *virt_to_page(const void *addr)
{
	return (struct page *)((uintptr_t)addr & ~(page_size - 1));
}

extern "C" phys_addr_t page_to_phys(const struct page *page)
{
	auto it = page_phys.find((uintptr_t)page);
	return it != page_phys.end() ? it->second : (phys_addr_t)(uintptr_t)page;
}
