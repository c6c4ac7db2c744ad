// The caller-recording kmalloc entry on the host: the plain allocation.
#include <zorva/slab.h>

extern "C" void *kmalloc_for_caller(size_t size, gfp_t flags, void *) { return __kmalloc(size, flags); }
