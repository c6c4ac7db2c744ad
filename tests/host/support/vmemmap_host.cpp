// The memory map's base on the host (the page descriptors of frame 0): a
// test's synthetic memory sets it.
#include <zorva/memory_model.h>

struct page *host_vmemmap;
