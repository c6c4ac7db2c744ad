// Address spaces for the tests (see user_space.h).
#include "user_space.h"
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/sched.h>
#include <zorva/uaccess.h>
#include <zorva/unistd.h>
#include <zorva/mm_area.h>
#include <zorva/mm_memory.h>
#include <asm/traps.h>
#include <asm/ptrace.h>
#include <asm/esr.h>
#include <asm/exception.h>
#include <asm/pgtable.h>

USER_PROGRAM(prog_user_space);

// Reads a command block at the start of the data page: x0-x5, the call
// number and an operation (0: system call, 1: load from x0, 2: store x1 at
// x0), does it and exits with x0.
asm(R"(
	.section .rodata
	.p2align 2
	.globl	prog_user_space_start, prog_user_space_end
prog_user_space_start:
	mov	x9, #0x10000
	movk	x9, #0x1, lsl #32
	ldp	x0, x1, [x9]
	ldp	x2, x3, [x9, #16]
	ldp	x4, x5, [x9, #32]
	ldp	x8, x10, [x9, #48]
	cbz	x10, 1f
	cmp	x10, #1
	b.eq	2f
	str	x1, [x0]
	mov	x0, #0
	b	3f
2:	ldr	x0, [x0]
	b	3f
1:	svc	#0
3:	mov	x8, #93
	svc	#0
prog_user_space_end:
	.text
)");

namespace {

struct user_refusal refusals;
struct fault_info saved_faults[12];

// A refused access is stepped over: the memory manager recorded it in the
// thread record (the signal has no handler yet).
int refusal_step(unsigned long addr, unsigned int esr, struct pt_regs *regs, int index)
{
	current->thread.fault_address = ~0UL;
	int ret = saved_faults[index].fn(addr, esr, regs);
	if (user_mode(regs) && current->thread.fault_address == addr) {
		refusals.count++;
		refusals.addr = addr;
		refusals.esr = esr;
		regs->pc += 4;
	}
	return ret;
}

template <int I>
int refusal_hook(unsigned long addr, unsigned int esr, struct pt_regs *regs)
{
	return refusal_step(addr, esr, regs, I);
}

constexpr int (*hooks[12])(unsigned long, unsigned int, struct pt_regs *) = {
	refusal_hook<0>, refusal_hook<1>, refusal_hook<2>, refusal_hook<3>,
	refusal_hook<4>, refusal_hook<5>, refusal_hook<6>, refusal_hook<7>,
	refusal_hook<8>, refusal_hook<9>, refusal_hook<10>, refusal_hook<11>,
};

// Fault-status codes 4-15: translation, access-flag and permission faults.
void hooks_install(void)
{
	for (int i = 0; i < 12; i++) {
		saved_faults[i] = arm64_fault_table[4 + i];
		arm64_fault_table[4 + i].fn = hooks[i];
	}
}

void hooks_remove(void)
{
	for (int i = 0; i < 12; i++)
		arm64_fault_table[4 + i] = saved_faults[i];
}

long run_block(u64 op, unsigned int nr, u64 a0, u64 a1, u64 a2, u64 a3, u64 a4, u64 a5)
{
	u64 block[8] = {a0, a1, a2, a3, a4, a5, nr, op};
	if (copy_to_user((void __user *)USER_STACK_VA, block, sizeof(block)))
		return -EFAULT;
	struct user_result res;
	hooks_install();
	user_mode_run_at(USER_CODE_VA, USER_STACK_TOP, &res);
	hooks_remove();
	return (long)res.arg[0];
}

} // namespace

struct mm_struct *user_space_create(void)
{
	struct mm_struct *mm = mm_alloc_blank();
	if (!mm)
		return nullptr;
	arm64_mmap_layout(mm);
	mm->brk_start = mm->brk_current = 0x300000000UL;
	user_space_enter(mm);

	// The program: written through a writable mapping, then made
	// read-only and executable; the data page stays writable.
	unsigned long code = vm_mmap_locked(nullptr, USER_CODE_VA, PAGE_SIZE, PROT_READ | PROT_WRITE,
	                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, 0);
	unsigned long data = vm_mmap_locked(nullptr, USER_STACK_VA, PAGE_SIZE, PROT_READ | PROT_WRITE,
	                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, 0);
	if (code != USER_CODE_VA || data != USER_STACK_VA ||
	    copy_to_user((void __user *)USER_CODE_VA, prog_user_space_start,
	                 USER_PROGRAM_LEN(prog_user_space)) ||
	    sys_mprotect(USER_CODE_VA, PAGE_SIZE, PROT_READ | PROT_EXEC)) {
		user_space_destroy(mm);
		return nullptr;
	}
	return mm;
}

bool user_space_add_program(unsigned long at, const u32 *prog, size_t len)
{
	unsigned long size = PAGE_ALIGN(len);
	return vm_mmap_locked(nullptr, at, size, PROT_READ | PROT_WRITE,
	                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, 0) == at &&
	       !copy_to_user((void __user *)at, prog, len) &&
	       !sys_mprotect(at, size, PROT_READ | PROT_EXEC);
}

void user_space_run(unsigned long pc, struct user_result *res)
{
	hooks_install();
	user_mode_run_at(pc, USER_STACK_TOP, res);
	hooks_remove();
}

void user_space_enter(struct mm_struct *mm)
{
	use_mm(mm);
}

void user_space_destroy(struct mm_struct *mm)
{
	if (current->mm == mm)
		unuse_mm(mm);
	mmput(mm);
}

long user_call(unsigned int nr, u64 a0, u64 a1, u64 a2, u64 a3, u64 a4, u64 a5)
{
	return run_block(0, nr, a0, a1, a2, a3, a4, a5);
}

int user_load(unsigned long addr, u64 *value, struct user_refusal *refusal)
{
	int before = refusals.count;
	u64 v = (u64)run_block(1, 0, addr, 0, 0, 0, 0, 0);
	if (refusals.count != before) {
		if (refusal)
			*refusal = refusals;
		return -EFAULT;
	}
	*value = v;
	return 0;
}

int user_store(unsigned long addr, u64 value, struct user_refusal *refusal)
{
	int before = refusals.count;
	run_block(2, 0, addr, value, 0, 0, 0, 0);
	if (refusals.count != before) {
		if (refusal)
			*refusal = refusals;
		return -EFAULT;
	}
	return 0;
}
