// Instructions of the fault paths and the mapping calls, counted around
// user programs: the first touch of 32 anonymous pages (fault, zeroed page,
// entry, return), 32 copy-on-write faults after fork, and 32 mmap plus
// munmap pairs of one page that is never touched.
#include "../ktest.h"
#include "../user_space.h"
#include "bench.h"
#include <zorva/sched.h>
#include <zorva/mm_area.h>
#include <zorva/mm_memory.h>

USER_PROGRAM(bench_touch);
USER_PROGRAM(bench_map_unmap);

// x0: the first page; one store per page inside the window.
asm(R"(
	.section .rodata
	.p2align 2
	.globl	bench_touch_start, bench_touch_end
bench_touch_start:
	mov	x0, #0x900000000
	mov	x1, #1
	hint	#100
	.rept	32
	str	x1, [x0]
	add	x0, x0, #0x10000
	.endr
	hint	#101
	mov	x8, #93
	svc	#0
bench_touch_end:

	.globl	bench_map_unmap_start, bench_map_unmap_end
bench_map_unmap_start:
	hint	#100
	.rept	32
	mov	x0, #0
	mov	x1, #0x10000
	mov	x2, #3
	mov	x3, #0x22
	mov	x4, #-1
	mov	x5, #0
	mov	x8, #222
	svc	#0
	mov	x1, #0x10000
	mov	x8, #215
	svc	#0
	.endr
	hint	#101
	mov	x8, #93
	svc	#0
bench_map_unmap_end:
	.text
)");

namespace {

constexpr unsigned long kPages = 0x900000000UL;
constexpr unsigned long kTouchProg = 0xa00000000UL;
constexpr unsigned long kMapProg = 0xa00100000UL;

int measure(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	struct mm_struct *mm = user_space_create();
	KT_EXPECT(t, mm);
	if (!mm)
		return -1;
	KT_EXPECT(t, user_space_add_program(kTouchProg, bench_touch_start, USER_PROGRAM_LEN(bench_touch)));
	KT_EXPECT(t, user_space_add_program(kMapProg, bench_map_unmap_start,
	                                    USER_PROGRAM_LEN(bench_map_unmap)));
	// The pages, with their last-level table already there.
	KT_EXPECT_EQ(t, vm_mmap_locked(nullptr, kPages - PAGE_SIZE, 33 * PAGE_SIZE, PROT_READ | PROT_WRITE,
	                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, 0),
	             kPages - PAGE_SIZE);
	u64 v;
	KT_EXPECT_EQ(t, user_store(kPages - PAGE_SIZE, 1), 0);
	KT_EXPECT_EQ(t, user_load(kPages - PAGE_SIZE, &v), 0);

	struct user_result res;
	// 1: first touch.
	user_space_run(kTouchProg, &res);
	// 2: copy-on-write in a child.
	struct mm_struct *child = mm_duplicate(current, mm);
	KT_EXPECT(t, child);
	if (child) {
		user_space_enter(child);
		KT_EXPECT_EQ(t, user_load(kPages - PAGE_SIZE, &v), 0);
		user_space_run(kTouchProg, &res);
		user_space_destroy(child);
		user_space_enter(mm);
	}
	// 3: mmap and munmap of one page.
	user_space_run(kMapProg, &res);
	user_space_destroy(mm);
	return 0;
}

void fault_and_mapping_paths(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(measure, t), 0); }

} // namespace

KTEST_SUITE(bench_addrspace, "bench.addrspace", KTEST_CASE(fault_and_mapping_paths));
