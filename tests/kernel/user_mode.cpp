// EL0 for the tests: two user pages in an address space of the test's own
// and a way in and back out (see user_mode.h).
#include "user_mode.h"
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <asm/memory.h>
#include <asm/sysreg.h>
#include <asm/irqflags.h>
#include <asm/cpufeature.h>
#include <asm/frame.h>

extern "C" {
// The kernel SP saved on the way to EL0 and the program's exit arguments.
u64 user_mode_kernel_sp;
u64 user_mode_exit_args[6];
void user_mode_enter(u64 pc, u64 sp, u64 tramp_exit);
long user_mode_exit(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long,
                    unsigned long);
}

// Enters EL0 at x0 with SP_EL0 = x1, all exceptions unmasked. Saves the
// callee-saved registers and the SP; user_mode_exit (the handler of system
// call 93) comes back here on that stack, abandoning the exception frame.
// With the kernel unmapped at EL0 the way out is the trampoline's exit (x2),
// as for every return to user mode: it installs the trampoline's vectors,
// whose entries hand the program's x30 to the kernel's.
asm(R"(
	.text
	.p2align 2
	.globl	user_mode_enter
user_mode_enter:
	stp	x29, x30, [sp, #-96]!
	mov	x29, sp
	stp	x19, x20, [sp, #16]
	stp	x21, x22, [sp, #32]
	stp	x23, x24, [sp, #48]
	stp	x25, x26, [sp, #64]
	stp	x27, x28, [sp, #80]
	adrp	x4, user_mode_kernel_sp
	mov	x5, sp
	str	x5, [x4, :lo12:user_mode_kernel_sp]
	msr	daifset, #0xf
	msr	sp_el0, x1
	msr	elr_el1, x0
	msr	spsr_el1, xzr
	mov	x30, x2
	mov	x0, xzr
	mov	x1, xzr
	mov	x2, xzr
	mov	x3, xzr
	mov	x4, xzr
	mov	x5, xzr
	mov	x29, xzr
	cbnz	x30, 1f
	eret
1:	msr	far_el1, xzr
	br	x30

	.globl	user_mode_exit
user_mode_exit:
	adrp	x9, user_mode_exit_args
	add	x9, x9, :lo12:user_mode_exit_args
	stp	x0, x1, [x9]
	stp	x2, x3, [x9, #16]
	stp	x4, x5, [x9, #32]
	adrp	x9, user_mode_kernel_sp
	ldr	x9, [x9, :lo12:user_mode_kernel_sp]
	mov	sp, x9
	ldp	x19, x20, [sp, #16]
	ldp	x21, x22, [sp, #32]
	ldp	x23, x24, [sp, #48]
	ldp	x25, x26, [sp, #64]
	ldp	x27, x28, [sp, #80]
	ldp	x29, x30, [sp], #96
	ret
)");

namespace {

// The test's own user address space: three levels of tables holding only
// the two user pages, installed in TTBR0 while the tests run.
alignas(PAGE_SIZE) u64 user_l1[PAGE_SIZE / sizeof(u64)];
alignas(PAGE_SIZE) u64 user_l2[PAGE_SIZE / sizeof(u64)];
alignas(PAGE_SIZE) u64 user_l3[PAGE_SIZE / sizeof(u64)];
alignas(PAGE_SIZE) u8 user_code_page[PAGE_SIZE];
alignas(PAGE_SIZE) u8 user_stack_page[PAGE_SIZE];
bool mapped;
u64 saved_ttbr0;

constexpr u64 kEntriesPerTable = PAGE_SIZE / sizeof(u64);
constexpr u64 kL1Index = (USER_CODE_VA >> 42) & 63;
constexpr u64 kL2Index = (USER_CODE_VA >> 29) & (kEntriesPerTable - 1);
constexpr u64 kL3Index = (USER_CODE_VA >> 16) & (kEntriesPerTable - 1);
constexpr u64 kPageDesc = 0x3;
constexpr u64 kTableDesc = 0x3;
constexpr u64 kAttrNormal = 4 << 2;         // MAIR index 4: normal write-back
constexpr u64 kApUserRw = 1 << 6;           // EL0 and EL1 read/write
constexpr u64 kApUserRo = 3 << 6;           // EL0 and EL1 read-only
constexpr u64 kInnerShareable = 3 << 8;
constexpr u64 kAccessFlag = 1 << 10;
constexpr u64 kNotGlobal = 1 << 11;
constexpr u64 kPxn = 1ULL << 53;
constexpr u64 kUxn = 1ULL << 54;
constexpr u64 kUserBits = kPageDesc | kAttrNormal | kInnerShareable | kAccessFlag | kNotGlobal | kPxn;

void flush_tlb(void)
{
	__asm__ __volatile__("dsb ishst\n tlbi vmalle1is\n dsb ish\n isb" ::: "memory");
}

// Makes instructions written through the kernel alias visible to fetches.
void sync_icache(const void *start, size_t len)
{
	for (unsigned long p = (unsigned long)start & ~63UL; p < (unsigned long)start + len; p += 64)
		__asm__ __volatile__("dc cvau, %0" ::"r"(p) : "memory");
	__asm__ __volatile__("dsb ish\n ic iallu\n dsb ish\n isb" ::: "memory");
}

} // namespace

int user_mode_map(void)
{
	if (mapped)
		return -EBUSY;
	memset(user_l1, 0, sizeof(user_l1));
	memset(user_l2, 0, sizeof(user_l2));
	memset(user_l3, 0, sizeof(user_l3));
	user_l3[kL3Index] = __pa(user_code_page) | kUserBits | kApUserRo;
	user_l3[kL3Index + 1] = __pa(user_stack_page) | kUserBits | kApUserRw | kUxn;
	user_l2[kL2Index] = __pa(user_l3) | kTableDesc;
	user_l1[kL1Index] = __pa(user_l2) | kTableDesc;
	dsb(ishst);
	saved_ttbr0 = read_sysreg(ttbr0_el1);
	write_sysreg(__pa(user_l1), ttbr0_el1);
	isb();
	flush_tlb();
	mapped = true;
	return 0;
}

void user_mode_unmap(void)
{
	if (!mapped)
		return;
	write_sysreg(saved_ttbr0, ttbr0_el1);
	isb();
	flush_tlb();
	mapped = false;
}

bool user_mode_load(const u32 *prog, size_t len)
{
	if (!mapped || len > sizeof(user_code_page))
		return false;
	memset(user_code_page, 0, sizeof(user_code_page));
	memcpy(user_code_page, prog, len);
	sync_icache(user_code_page, len);
	return true;
}

bool user_mode_run(const u32 *prog, size_t len, struct user_result *res)
{
	if (!user_mode_load(prog, len))
		return false;
	user_mode_run_at(USER_CODE_VA, USER_STACK_TOP, res);
	return true;
}

void user_mode_run_at(u64 pc, u64 sp, struct user_result *res)
{
	syscall_fn_t old = syscall_slot_swap(USER_EXIT_NR, user_mode_exit);
	unsigned long flags = arch_local_save_flags();
	u64 tramp_exit = cpus_have_cap(ARM64_HAS_KPTI) ? TRAMP_VALIAS + TRAMP_EXIT_NATIVE_OFFSET : 0;
	user_mode_enter(pc, sp, tramp_exit);
	arch_local_irq_restore(flags);
	syscall_slot_swap(USER_EXIT_NR, old);

	memcpy(res->arg, user_mode_exit_args, sizeof(res->arg));
	res->kernel_sp = user_mode_kernel_sp;
}

syscall_fn_t syscall_slot_swap(unsigned int nr, syscall_fn_t fn)
{
	volatile syscall_fn_t *slot = const_cast<volatile syscall_fn_t *>(&arm64_syscall_table.slot[nr]);
	syscall_fn_t old = *slot;
	*slot = fn;
	dsb(ish);
	return old;
}
