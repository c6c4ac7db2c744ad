// Cache maintenance on the host does nothing but count what was asked to
// reach the point of coherency.
#include "host_services.h"
#include <asm/cacheflush.h>

static unsigned long poc_cleans;

extern "C" {
void arm64_dcache_clean_poc(void *start, size_t size) { poc_cleans++; }
void arm64_dcache_flush_poc(void *start, size_t size) { poc_cleans++; }
}

unsigned long host_poc_cleans() { return poc_cleans; }
