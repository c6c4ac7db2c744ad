// Pages and their addresses.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct page;

__BEGIN_C
// The page record behind a kernel address (linear map or kernel image).
struct page *virt_to_page(const void *addr);
// The physical address of a page.
phys_addr_t page_to_phys(const struct page *page);
__END_C
