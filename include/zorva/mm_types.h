// Address spaces.
#pragma once
#include <zorva/types.h>
#include <zorva/config.h>
#include <zorva/compiler.h>
#include <zorva/rwsem.h>

struct mm_struct {
	u64 *pgd;
	unsigned long start_code, end_code, end_data, brk;
	unsigned long cpu_bitmap[CONFIG_NR_CPUS / 64];
	// Guards the mappings; taken for reading by lookups.
	struct rw_semaphore mmap_sem;
};

// One mapping of an address space: [vm_start, vm_end).
struct vm_area_struct {
	unsigned long vm_start;
	unsigned long vm_end;
};

__BEGIN_C
extern struct mm_struct init_mm;
extern unsigned long default_dump_filter;
// The first mapping that ends above the address, or null.
struct vm_area_struct *find_vma(struct mm_struct *mm, unsigned long addr);
__END_C
