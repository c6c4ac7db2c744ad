// Memory-management services used outside the memory code: pages and their
// addresses, a task's argument area.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;
struct page;

#define OVERCOMMIT_GUESS 0
#define OVERCOMMIT_ALWAYS 1
#define OVERCOMMIT_NEVER 2

__BEGIN_C
// The overcommit policy.
extern int sysctl_overcommit_memory;
// Copies up to buflen bytes of the task's argument area (the arguments with
// their NULs) into buffer and returns the byte count; 0 for a task without
// an address space.
int task_read_cmdline(struct task_struct *task, char *buffer, int buflen);
// The page record behind a kernel address (linear map or kernel image).
struct page *virt_to_page(const void *addr);
// Initialises a page-table page's lock and counts it as a page-table page;
// false when the lock cannot be had.
bool pgtable_page_ctor(struct page *page);
// The page descriptor behind a vmalloc address (module text), or null.
struct page *vmalloc_to_page(const void *addr);
// The physical address of the page a descriptor describes.
phys_addr_t page_to_phys(const struct page *page);
__END_C
