// The general-purpose kernel allocator.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/gfp.h>

__BEGIN_C
// At least size bytes (zeroed with __GFP_ZERO), or null when memory is short.
void *__kmalloc(size_t size, gfp_t flags);
// Frees what __kmalloc returned; null is allowed.
void kfree(const void *p);
__END_C
