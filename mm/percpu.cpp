// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/percpu.h>

extern "C" {

// Until the per-CPU allocator exists every allocation fails, which callers
// report as -ENOMEM.
void *__alloc_percpu(size_t size, size_t align)
{
	TALVEK_PENDING();
	return nullptr;
}

void *__alloc_percpu_gfp(size_t size, size_t align, gfp_t gfp)
{
	TALVEK_PENDING();
	return nullptr;
}

void free_percpu(void __percpu *ptr)
{
	TALVEK_PENDING();
}

}

#include <zorva/init.h>
#include "internal.h"

extern "C" {

// The allocator queues its chunk-balancing work only once this is set:
// before the workqueues exist that work could not run.
bool percpu_async_balance_enabled;

int __init percpu_async_balance_start(void)
{
	percpu_async_balance_enabled = true;
	return 0;
}

}

subsys_initcall(percpu_async_balance_start);
