// Address spaces.
#pragma once
#include <zorva/types.h>
#include <zorva/config.h>
#include <zorva/compiler.h>

struct mm_struct {
	u64 *pgd;
	unsigned long start_code, end_code, end_data, brk;
	unsigned long cpu_bitmap[CONFIG_NR_CPUS / 64];
};

__BEGIN_C
extern struct mm_struct init_mm;
extern unsigned long default_dump_filter;
__END_C
