// Register logic of the architected timer's memory-mapped frames that needs
// nothing but the mapped registers: which frame the kernel may use, decided
// by writing each frame's access control and reading back what the firmware
// lets stick, and the frame counter assembled from its two 32-bit halves.
#include <asm/io.h>
#include "arm_arch_timer_internal.h"

extern "C" {

struct arch_timer_mem_frame *arch_timer_mem_frame_pick(struct arch_timer_mem *mem, void *cntctlbase,
                                                       bool *use_virtual)
{
	auto *ctl = (u8 *)cntctlbase;
	struct arch_timer_mem_frame *best = nullptr;
	const u32 all = CNTACR_RPCT | CNTACR_RVCT | CNTACR_RFRQ | CNTACR_RVOFF | CNTACR_RWVT |
	                CNTACR_RWPT;
	const u32 virt = CNTACR_RWVT | CNTACR_RVCT;
	const u32 phys = CNTACR_RWPT | CNTACR_RPCT;

	u32 cnttidr = readl_relaxed(ctl + CNTTIDR);
	for (unsigned int n = 0; n < ARCH_TIMER_MEM_MAX_FRAMES; n++) {
		struct arch_timer_mem_frame *frame = &mem->frame[n];
		if (!frame->valid)
			continue;
		// Ask for every access; what sticks is what the firmware allows.
		writel_relaxed(all, ctl + CNTACR(n));
		u32 cntacr = readl_relaxed(ctl + CNTACR(n));
		bool has_virtual = cnttidr & (1U << (4 * n + 1));
		if (has_virtual && (cntacr & virt) == virt) {
			*use_virtual = true;
			return frame;
		}
		if ((cntacr & phys) == phys)
			best = frame;
	}
	*use_virtual = false;
	return best;
}

u64 arch_timer_mem_frame_counter(const void *cntbase)
{
	auto *base = (const u8 *)cntbase;
	u32 hi, lo;
	// A carry between the two reads shows as a changed high half.
	do {
		hi = readl_relaxed(base + CNTVCT_HI);
		lo = readl_relaxed(base + CNTVCT_LO);
	} while (hi != readl_relaxed(base + CNTVCT_HI));
	return ((u64)hi << 32) | lo;
}

}
