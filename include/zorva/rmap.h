// Reverse mapping: from a page to the address spaces that map it.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void anon_vma_cache_setup(void);
__END_C
