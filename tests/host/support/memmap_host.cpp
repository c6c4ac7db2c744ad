// The memory map for host tests that do not set up one of their own: empty
// until a test points it at an array of page records.
#include <zorva/types.h>
#include <zorva/memory_model.h>
#include <asm/memory.h>

struct page *host_vmemmap;
s64 memstart_addr = (s64)PAGE_OFFSET;
