// Mappings of device registers and other memory outside the linear map.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// A kernel mapping of [phys, phys + size) with the page attributes `prot`,
// or none.
void *__ioremap(phys_addr_t phys, size_t size, u64 prot);
void __iounmap(volatile void *addr);
__END_C
