// Mappings of device registers and other memory outside the linear map.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// A kernel mapping of [phys, phys + size) with the page attributes `prot`,
// or none.
void *__ioremap(phys_addr_t phys, size_t size, u64 prot);
void __iounmap(volatile void *addr);
// A cacheable mapping: RAM at its linear address, anything else ioremapped
// as normal memory.
void *ioremap_cache(phys_addr_t phys, size_t size);
void *arm64_ioremap_caller(phys_addr_t phys, size_t size, u64 prot, const void *caller);
__END_C
