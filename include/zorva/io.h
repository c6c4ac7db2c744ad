// Mapping device memory into the kernel's address space.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void ioremap_huge_setup(void);
__END_C
