// Changing the permissions of kernel memory page by page: areas made by
// vmalloc (module text, BPF programs, kernel probes) and, for the debug page
// allocator, pages of the linear map.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// numpages 64 KiB pages from addr, which must lie in one vmalloc area made
// by vmalloc: read-only, writable, not executable, executable; 0 or
// -EINVAL.
int arm64_memory_set_ro(unsigned long addr, int numpages);
int arm64_memory_set_rw(unsigned long addr, int numpages);
int set_memory_nx(unsigned long addr, int numpages);
int set_memory_x(unsigned long addr, int numpages);
// Sets or clears the valid bit, without the area check.
int arm64_memory_set_valid(unsigned long addr, int numpages, int enable);
// The common worker: the area check, then arm64_change_range.
int arm64_change_memory(unsigned long addr, int numpages, u64 set_mask, u64 clear_mask);
// Rewrites every entry of [start, start + size) as (entry & ~clear) | set
// and flushes the range from every TLB.
int arm64_change_range(unsigned long start, unsigned long size, u64 set_mask, u64 clear_mask);
__END_C
