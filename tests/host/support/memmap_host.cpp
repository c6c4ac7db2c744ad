// The memory map for host tests that do not set up one of their own: empty
// until a test points it at an array of page records. (The linear-map
// offsets are in memory_layout_host.cpp.)
#include <zorva/memory_model.h>

struct page *host_vmemmap;
