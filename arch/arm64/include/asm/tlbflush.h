// TLB invalidation of user address spaces, by ASID: the whole space, one
// page, or a range (a range beyond a limit flushes the whole ASID). When the
// kernel is unmapped at EL0 the user side runs under the odd ASID of the
// pair, which is invalidated too.
#pragma once

#include <zorva/types.h>
#include <zorva/mm_types.h>
#include <asm/memory.h>
#include <asm/sysreg.h>
#include <asm/cpufeature.h>

// The ASID bits of an address space's context id.
static inline u64 mm_asid(const struct mm_struct *mm)
{
	return (u64)atomic64_read(&mm->context_id) & 0xffff;
}

static inline void flush_tlb_mm(struct mm_struct *mm)
{
	u64 asid = mm_asid(mm) << 48;
	dsb(ishst);
	__asm__ __volatile__("tlbi aside1is, %0" ::"r"(asid) : "memory");
	if (cpus_have_const_cap(ARM64_HAS_KPTI))
		__asm__ __volatile__("tlbi aside1is, %0" ::"r"(asid | (1UL << 48)) : "memory");
	dsb(ish);
}

// Invalidates [start, end) of the address space without the final barrier.
static inline void __flush_tlb_range_nosync(struct mm_struct *mm, unsigned long start,
                                            unsigned long end)
{
	u64 asid = mm_asid(mm) << 48;
	bool kpti = cpus_have_const_cap(ARM64_HAS_KPTI);
	for (unsigned long addr = start & PAGE_MASK; addr < end; addr += PAGE_SIZE) {
		u64 arg = asid | (addr >> 12);
		__asm__ __volatile__("tlbi vae1is, %0" ::"r"(arg) : "memory");
		if (kpti)
			__asm__ __volatile__("tlbi vae1is, %0" ::"r"(arg | (1UL << 48)) : "memory");
	}
}

// More pages than this flush the whole ASID instead.
#define MAX_TLBI_PAGES 256UL

static inline void flush_tlb_range_mm(struct mm_struct *mm, unsigned long start, unsigned long end)
{
	if ((end - start) >> PAGE_SHIFT > MAX_TLBI_PAGES) {
		flush_tlb_mm(mm);
		return;
	}
	dsb(ishst);
	__flush_tlb_range_nosync(mm, start, end);
	dsb(ish);
}

static inline void flush_tlb_page_mm(struct mm_struct *mm, unsigned long addr)
{
	flush_tlb_range_mm(mm, addr, addr + PAGE_SIZE);
}
