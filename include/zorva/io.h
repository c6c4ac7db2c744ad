// Mapping device memory into the kernel's address space.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void ioremap_huge_setup(void);
// The generic page-range mapper of the I/O mappings: enters [addr, end) of
// the kernel's space for phys onwards, with 512 MiB blocks where the range
// allows; 0 or -ENOMEM. The range must be unmapped.
int ioremap_map_range(unsigned long addr, unsigned long end, phys_addr_t phys, u64 prot);

// Register-window copies of `count` words, one raw access each, in
// ascending order.
void __iowrite32_copy(void *to, const void *from, size_t count);
void __ioread32_copy(void *to, const void *from, size_t count);
void __iowrite64_copy(void *to, const void *from, size_t count);
// 1 when the window at `io_addr` starts with the `length` signature bytes.
int check_signature(const volatile void *io_addr, const unsigned char *signature, int length);

__END_C
