// Node-preferring allocation on the host: any node will do.
#include <zorva/slab.h>

extern "C" void *__kmalloc_node(size_t size, gfp_t flags, int)
{
	return __kmalloc(size, flags);
}
