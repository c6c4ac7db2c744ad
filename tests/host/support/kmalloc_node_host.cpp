// Node-preferring allocation on the host: any node will do; failure can be
// forced (host_kmalloc_node_fail).
#include <cstdlib>
#include <cstring>
#include "host_services.h"
#include <zorva/slab.h>

static bool g_fail;

void host_kmalloc_node_fail(bool fail) { g_fail = fail; }

extern "C" void *__kmalloc_node(size_t size, gfp_t flags, int)
{
	if (g_fail)
		return nullptr;
	return __kmalloc(size, flags);
}
