// Exception vectors, kernel entry and exit, system-call dispatch and the
// return to user mode.
//
// Every exception saves the interrupted context in one 320-byte frame
// (struct pt_regs, <asm/frame.h>) on the kernel stack, is dispatched by its
// exception class, and leaves through the EL1 exit or through
// arm64_ret_to_user. Registers the handlers keep across C calls:
//   x21 the interrupted SP, x22 ELR, x23 SPSR, x28 the current task;
//   for system calls w26 the number, x27 the table.
#define __ASSEMBLY__
#include <asm/asm_macros.h>
#include <asm/alternative.h>
#include <asm/cpufeature.h>
#include <asm/asm_bug.h>
#include <asm/frame.h>

	tsk	.req	x28
	stbl	.req	x27
	wscno	.req	w26
	xscno	.req	x26

// Per-CPU variables live at their link address plus this CPU's offset,
// which TPIDR_EL1 holds while in the kernel.
	.macro	adr_this_cpu, dst, sym, tmp
	adr_l	\dst, \sym
	mrs	\tmp, tpidr_el1
	add	\dst, \dst, \tmp
	.endm

	.macro	ldr_this_cpu, dst, sym, tmp
	adr_l	\dst, \sym
	mrs	\tmp, tpidr_el1
	ldr	\dst, [\dst, \tmp]
	.endm

// Software step of user tasks: the step bit must be off while the kernel
// runs and on again for the instruction the task executes next.
	.macro	disable_step_tsk, flgs, tmp
	tbz	\flgs, #TIF_SINGLESTEP, 9990f
	mrs	\tmp, mdscr_el1
	bic	\tmp, \tmp, #1
	msr	mdscr_el1, \tmp
	isb
9990:
	.endm

	.macro	enable_step_tsk, flgs, tmp
	tbz	\flgs, #TIF_SINGLESTEP, 9990f
	mrs	\tmp, mdscr_el1
	orr	\tmp, \tmp, #1
	msr	mdscr_el1, \tmp
9990:
	.endm

// The speculative-store-bypass mitigation: on CPUs whose firmware needs the
// toggle, switch it on at entry from a task that runs without it and off
// again on the way back. Unless the kernel decides per task, the first
// branch stays and skips it all; it becomes a NOP at boot otherwise.
// Clobbers x0-x3 and the two temporaries (register numbers).
	.macro	apply_ssbd, state, tmp1, tmp2
	alternative_cb arm64_enable_wa2_handling
	b	9992f
	alternative_cb_end
	adr_l	x\tmp1, arm64_ssbd_toggle_needed
	mrs	x\tmp2, tpidr_el1
	ldr	w\tmp2, [x\tmp1, x\tmp2]
	cbz	w\tmp2, 9992f
	ldr	x\tmp2, [tsk, #TSK_TI_FLAGS]
	tbnz	x\tmp2, #TIF_SSBD, 9992f
	mov	w0, #ARM_SMCCC_ARCH_WORKAROUND_2
	mov	w1, #\state
	// The firmware conduit, written at boot (SMC or HVC #0).
	alternative_cb arm64_update_smccc_conduit
	nop
	alternative_cb_end
	.if	\state == 1
	ldp	x0, x1, [sp, #16 * 0]
	ldp	x2, x3, [sp, #16 * 1]
	.endif
9992:
	.endm

// `nosys`: store "no system call" as the frame's number (the synchronous
// EL0 entry stores it itself once it knows the exception is no SVC).
	.macro	kernel_entry, el, nosys=1
	stp	x0, x1, [sp, #16 * 0]
	stp	x2, x3, [sp, #16 * 1]
	stp	x4, x5, [sp, #16 * 2]
	stp	x6, x7, [sp, #16 * 3]
	stp	x8, x9, [sp, #16 * 4]
	stp	x10, x11, [sp, #16 * 5]
	stp	x12, x13, [sp, #16 * 6]
	stp	x14, x15, [sp, #16 * 7]
	stp	x16, x17, [sp, #16 * 8]
	stp	x18, x19, [sp, #16 * 9]
	stp	x20, x21, [sp, #16 * 10]
	stp	x22, x23, [sp, #16 * 11]
	stp	x24, x25, [sp, #16 * 12]
	stp	x26, x27, [sp, #16 * 13]
	stp	x28, x29, [sp, #16 * 14]

	.if	\el == 0
	mrs	x21, sp_el0
	ldr_this_cpu tsk, arm64_entry_task, x20
	ldr	x19, [tsk, #TSK_TI_FLAGS]
	disable_step_tsk x19, x20
	apply_ssbd 1, 22, 23
	mov	x29, xzr
	.else
	add	x21, sp, #S_FRAME_SIZE
	mrs	tsk, sp_el0
	ldr	x20, [tsk, #TSK_ADDR_LIMIT]
	str	x20, [sp, #S_SAVED_LIMIT]
	mov	x20, #USER_DS
	str	x20, [tsk, #TSK_ADDR_LIMIT]
	.endif
	mrs	x22, elr_el1
	mrs	x23, spsr_el1
	stp	lr, x21, [sp, #S_LR]

	// The frame record links the frame into the chain of frame records:
	// {0, 0} ends the chain at a user entry; at an EL1 entry it records the
	// interrupted function so that unwinding continues there.
	.if	\el == 0
	stp	xzr, xzr, [sp, #S_STACKFRAME]
	.else
	stp	x29, x22, [sp, #S_STACKFRAME]
	.endif
	add	x29, sp, #S_STACKFRAME

	stp	x22, x23, [sp, #S_PC]

	.if	\el == 0
	.if	\nosys
	mov	w21, #NO_SYSCALL
	str	w21, [sp, #S_SYSCALLNO]
	.endif
	// While in the kernel, SP_EL0 holds the current task.
	msr	sp_el0, tsk
	.endif
	.endm

	.macro	kernel_exit, el, exit_label=0
	.if	\el != 0
	msr	daifset, #0xf
	ldr	x20, [sp, #S_SAVED_LIMIT]
	str	x20, [tsk, #TSK_ADDR_LIMIT]
	.endif

	ldp	x21, x22, [sp, #S_PC]
	.if	\el == 0
	bl	context_tracking_user_enter
	ldr	x23, [sp, #S_SP]
	msr	sp_el0, x23
	apply_ssbd 0, 0, 1
	.endif

	msr	elr_el1, x21
	msr	spsr_el1, x22
	ldp	x0, x1, [sp, #16 * 0]
	ldp	x2, x3, [sp, #16 * 1]
	ldp	x4, x5, [sp, #16 * 2]
	ldp	x6, x7, [sp, #16 * 3]
	ldp	x8, x9, [sp, #16 * 4]
	ldp	x10, x11, [sp, #16 * 5]
	ldp	x12, x13, [sp, #16 * 6]
	ldp	x14, x15, [sp, #16 * 7]
	ldp	x16, x17, [sp, #16 * 8]
	ldp	x18, x19, [sp, #16 * 9]
	ldp	x20, x21, [sp, #16 * 10]
	ldp	x22, x23, [sp, #16 * 11]
	ldp	x24, x25, [sp, #16 * 12]
	ldp	x26, x27, [sp, #16 * 13]
	ldp	x28, x29, [sp, #16 * 14]
	ldr	lr, [sp, #S_LR]
	add	sp, sp, #S_FRAME_SIZE
	.if	\el == 0
	// With the kernel unmapped at EL0 this ERET becomes a NOP and the exit
	// goes through the trampoline page, which maps the kernel away.
	.if	\exit_label
	.globl	arm64_el0_exit_eret
arm64_el0_exit_eret:
	.endif
	alternative_if_not ARM64_HAS_KPTI
	eret
	alternative_else
	nop
	alternative_endif
	msr	far_el1, x30
	ldr	x30, =(TRAMP_VALIAS + TRAMP_EXIT_NATIVE_OFFSET)
	br	x30
	.else
	eret
	.endif
	.endm

// Interrupts run on this CPU's IRQ stack when they arrive on the task's
// stack; an interrupt on any other stack (the IRQ stack itself, the overflow
// stack) stays where it is. x19 keeps the interrupted SP.
	.macro	irq_stack_entry
	mov	x19, sp
	ldr	x25, [tsk, #TSK_STACK]
	eor	x25, x25, x19
	and	x25, x25, #~(THREAD_SIZE - 1)
	cbnz	x25, 9998f
	ldr_this_cpu x25, irq_stack_ptr, x26
	mov	x26, #IRQ_STACK_SIZE
	add	x26, x25, x26
	mov	sp, x26
9998:
	.endm

	.macro	irq_stack_exit
	mov	sp, x19
	.endm

	.macro	irq_handler
	ldr_l	x1, arch_irq_handler, x2
	mov	x0, sp
	irq_stack_entry
	blr	x1
	irq_stack_exit
	.endm

// The virtual address without its top byte, unless bit 55 says it is a
// kernel address (then all 64 bits are kept).
	.macro	clear_address_tag, dst, addr
	tst	\addr, #(1 << 55)
	bic	\dst, \addr, #(0xff << 56)
	csel	\dst, \dst, \addr, eq
	.endm

// Restores the interrupted context's D, A, I, F mask bits.
	.macro	inherit_daif, pstate, tmp
	and	\tmp, \pstate, #(0xf << 6)
	msr	daif, \tmp
	.endm

// A vector entry. The overflow check tests bit 16 of the new SP without a
// scratch register (x0 is added to SP and subtracted again): stacks are
// 64 KiB on a 128 KiB boundary, so the bit is clear on a healthy stack. On an
// overflow the new SP and x0 are parked in TPIDR_EL0 and TPIDRRO_EL0 (an
// overflow never returns to EL0) and the handler continues on this CPU's
// overflow stack.
	.macro	kernel_ventry, el, label, regsize = 64
	.p2align 7
8888:
	.if	\el == 0
	// When the kernel is unmapped at EL0, the trampoline left x30 in
	// TPIDRRO_EL0 (AArch64 entries); AArch32 ones clear it.
	.if	\regsize == 64
	alternative_if_not ARM64_HAS_KPTI
	nop
	nop
	alternative_else
	mrs	x30, tpidrro_el0
	msr	tpidrro_el0, xzr
	alternative_endif
	.else
	alternative_if_not ARM64_HAS_KPTI
	nop
	alternative_else
	mov	x30, xzr
	alternative_endif
	.endif
	.endif

	sub	sp, sp, #S_FRAME_SIZE
	add	sp, sp, x0			// sp' = sp + x0
	sub	x0, sp, x0			// x0' = sp
	tbnz	x0, #THREAD_SHIFT, 0f
	sub	x0, sp, x0			// x0'' = sp' - x0' = x0
	sub	sp, sp, x0			// sp'' = sp' - x0 = sp
	b	el\()\el\()_\label

0:
	msr	tpidr_el0, x0			// the overflowing SP
	sub	x0, sp, x0
	msr	tpidrro_el0, x0			// the interrupted x0
	adr_l	x0, overflow_stack + OVERFLOW_STACK_SIZE
	mov	sp, x0
	mrs	x0, tpidr_el1
	add	sp, sp, x0			// top of this CPU's overflow stack
	// Already on the overflow stack? Then continue there.
	mrs	x0, tpidr_el0
	sub	x0, sp, x0
	tst	x0, #~(OVERFLOW_STACK_SIZE - 1)
	b.ne	arm64_bad_stack_entry
	sub	sp, sp, x0
	mrs	x0, tpidrro_el0
	b	el\()\el\()_\label
	.org	8888b + 128			// an entry is at most 128 bytes
	.endm

	.macro	inv_entry, el, reason
	kernel_entry \el
	mov	x0, sp
	mov	x1, #\reason
	mrs	x2, esr_el1
	bl	arm64_bad_mode
	ASM_BUG()
	.endm

	.section ".exception.text", "ax"

	.p2align 11
	.globl	arm64_vectors
	.type	arm64_vectors, %function
arm64_vectors:
	kernel_ventry	1, sync_invalid		// EL1 with SP_EL0
	kernel_ventry	1, irq_invalid
	kernel_ventry	1, fiq_invalid
	kernel_ventry	1, error_invalid

	kernel_ventry	1, sync			// EL1 with SP_EL1
	kernel_ventry	1, irq
	kernel_ventry	1, fiq_invalid
	kernel_ventry	1, error

	kernel_ventry	0, sync			// EL0 AArch64
	kernel_ventry	0, irq
	kernel_ventry	0, fiq_invalid
	kernel_ventry	0, error

	kernel_ventry	0, sync_compat, 32	// EL0 AArch32: no 32-bit user programs
	kernel_ventry	0, irq_compat, 32
	kernel_ventry	0, fiq_invalid_compat, 32
	kernel_ventry	0, error_compat, 32
END(arm64_vectors)

// The stack overflowed: report on the overflow stack. The frame's sp is the
// interrupted SP (the parked value plus the frame the vector reserved).
arm64_bad_stack_entry:
	mrs	x0, tpidrro_el0
	sub	sp, sp, #S_FRAME_SIZE
	kernel_entry 1
	mrs	x0, tpidr_el0
	add	x0, x0, #S_FRAME_SIZE
	str	x0, [sp, #S_SP]
	mov	x0, sp
	bl	arm64_bad_stack
	ASM_BUG()

el0_sync_compat:
	inv_entry 0, BAD_SYNC
el0_irq_compat:
	inv_entry 0, BAD_IRQ
el0_fiq_invalid_compat:
	inv_entry 0, BAD_FIQ
el0_error_compat:
	inv_entry 0, BAD_ERROR
el0_fiq_invalid:
	inv_entry 0, BAD_FIQ
el1_sync_invalid:
	inv_entry 1, BAD_SYNC
el1_irq_invalid:
	inv_entry 1, BAD_IRQ
el1_fiq_invalid:
	inv_entry 1, BAD_FIQ
el1_error_invalid:
	inv_entry 1, BAD_ERROR

// EL1 synchronous exceptions.
	.p2align 6
el1_sync:
	kernel_entry 1
	mrs	x1, esr_el1
	ubfx	x24, x1, #ESR_ELx_EC_SHIFT, #6
	cmp	x24, #ESR_ELx_EC_DABT_CUR
	b.eq	el1_abort
	cmp	x24, #ESR_ELx_EC_IABT_CUR
	b.eq	el1_abort
	cmp	x24, #ESR_ELx_EC_SYS64
	b.eq	el1_undef
	cmp	x24, #ESR_ELx_EC_SP_ALIGN
	b.eq	el1_sp_pc
	cmp	x24, #ESR_ELx_EC_PC_ALIGN
	b.eq	el1_sp_pc
	cmp	x24, #ESR_ELx_EC_UNKNOWN
	b.eq	el1_undef
	// Debug exceptions taken at EL1: the odd classes from 0x31 up, and
	// BRK64 (0x3c), which is made odd here.
	cmp	x24, #ESR_ELx_EC_BRK64
	cinc	x24, x24, eq
	cmp	x24, #ESR_ELx_EC_BREAKPT_CUR
	b.lt	el1_inv
	tbnz	x24, #0, el1_dbg
el1_inv:
	inherit_daif x23, x2
	mov	x0, sp
	mov	x2, x1
	mov	x1, #BAD_SYNC
	bl	arm64_bad_mode
	ASM_BUG()

el1_abort:
	mrs	x3, far_el1
	inherit_daif x23, x2
	clear_address_tag x0, x3
	mov	x2, sp
	bl	arm64_mem_abort
	msr	daifset, #0xf
	kernel_exit 1

el1_sp_pc:
	mrs	x0, far_el1
	inherit_daif x23, x2
	mov	x2, sp
	bl	do_sp_pc_abort
	ASM_BUG()

el1_undef:
	inherit_daif x23, x2
	mov	x0, sp
	bl	arm64_undef_instr
	ASM_BUG()

el1_dbg:
	mrs	x0, far_el1
	mov	x2, sp
	bl	arm64_debug_exception
	msr	daifset, #0xf
	kernel_exit 1

// EL1 interrupts: debug, SError and FIQ unmasked, IRQ stays masked. No
// preemption on the way back.
	.p2align 6
el1_irq:
	kernel_entry 1
	msr	daifclr, #(8 | 4 | 1)
	bl	trace_hardirqs_off
	irq_handler
	bl	trace_hardirqs_on
	kernel_exit 1

el1_error:
	kernel_entry 1
	mrs	x1, esr_el1
	msr	daifclr, #8
	mov	x0, sp
	bl	arm64_serror
	msr	daifset, #0xf
	kernel_exit 1

// EL0 synchronous exceptions. "Unmask all" clears DAIF; "unmask but IRQ"
// unmasks D, A and F and tells the irq-flag tracer that IRQs are off.
	.p2align 6
el0_sync:
	kernel_entry 0, nosys=0
	mrs	x25, esr_el1
	ubfx	x24, x25, #ESR_ELx_EC_SHIFT, #6
	cmp	x24, #ESR_ELx_EC_SVC64
	b.eq	el0_svc
	// Any other class: no system call (el0_svc stores the number).
	mov	w21, #NO_SYSCALL
	str	w21, [sp, #S_SYSCALLNO]
	cmp	x24, #ESR_ELx_EC_DABT_LOW
	b.eq	el0_da
	cmp	x24, #ESR_ELx_EC_IABT_LOW
	b.eq	el0_ia
	cmp	x24, #ESR_ELx_EC_FP_ASIMD
	b.eq	el0_fpsimd_acc
	cmp	x24, #ESR_ELx_EC_FP_EXC64
	b.eq	el0_fpsimd_exc
	cmp	x24, #ESR_ELx_EC_SYS64
	b.eq	el0_sys
	cmp	x24, #ESR_ELx_EC_SP_ALIGN
	b.eq	el0_sp_pc
	cmp	x24, #ESR_ELx_EC_PC_ALIGN
	b.eq	el0_sp_pc
	cmp	x24, #ESR_ELx_EC_UNKNOWN
	b.eq	el0_undef
	// Debug exceptions from EL0: the even classes from 0x30 up (BRK64
	// included).
	cmp	x24, #ESR_ELx_EC_BREAKPT_LOW
	b.lt	el0_inv
	tbz	x24, #0, el0_dbg
	b	el0_inv

el0_da:
	mrs	x26, far_el1
	msr	daifclr, #0xf
	bl	context_tracking_user_exit
	clear_address_tag x0, x26
	mov	x1, x25
	mov	x2, sp
	bl	arm64_mem_abort
	b	arm64_ret_to_user

el0_ia:
	mrs	x26, far_el1
	msr	daifclr, #(8 | 4 | 1)
	bl	trace_hardirqs_off
	bl	context_tracking_user_exit
	mov	x0, x26
	mov	x1, x25
	mov	x2, sp
	bl	arm64_el0_ia_bp_hardening
	b	arm64_ret_to_user

el0_fpsimd_acc:
	msr	daifclr, #0xf
	bl	context_tracking_user_exit
	mov	x0, x25
	mov	x1, sp
	bl	arm64_fpsimd_access_trap
	b	arm64_ret_to_user

el0_fpsimd_exc:
	msr	daifclr, #0xf
	bl	context_tracking_user_exit
	mov	x0, x25
	mov	x1, sp
	bl	arm64_fpsimd_exception
	b	arm64_ret_to_user

el0_sys:
	msr	daifclr, #0xf
	bl	context_tracking_user_exit
	mov	x0, x25
	mov	x1, sp
	bl	arm64_sys_instr_trap
	b	arm64_ret_to_user

el0_sp_pc:
	mrs	x26, far_el1
	msr	daifclr, #(8 | 4 | 1)
	bl	trace_hardirqs_off
	bl	context_tracking_user_exit
	mov	x0, x26
	mov	x1, x25
	mov	x2, sp
	bl	do_sp_pc_abort
	b	arm64_ret_to_user

el0_undef:
	msr	daifclr, #0xf
	bl	context_tracking_user_exit
	mov	x0, sp
	bl	arm64_undef_instr
	b	arm64_ret_to_user

el0_dbg:
	mrs	x0, far_el1
	mov	x1, x25
	mov	x2, sp
	bl	arm64_debug_exception
	msr	daifclr, #0xf
	bl	context_tracking_user_exit
	b	arm64_ret_to_user

el0_inv:
	msr	daifclr, #0xf
	bl	context_tracking_user_exit
	mov	x0, sp
	mov	x1, #BAD_SYNC
	mov	x2, x25
	bl	arm64_bad_el0_sync
	b	arm64_ret_to_user

	.p2align 6
el0_irq:
	kernel_entry 0
	msr	daifclr, #(8 | 4 | 1)
	bl	trace_hardirqs_off
	bl	context_tracking_user_exit
	// A user program that jumped to a kernel address: harden the branch
	// predictor before anything else runs.
	tbz	x22, #55, 1f
	bl	arm64_el0_irq_bp_hardening
1:
	irq_handler
	bl	trace_hardirqs_on
	b	arm64_ret_to_user

el0_error:
	kernel_entry 0
	mrs	x1, esr_el1
	msr	daifclr, #8
	mov	x0, sp
	bl	arm64_serror
	msr	daifclr, #0xf
	bl	context_tracking_user_exit
	b	arm64_ret_to_user

// System calls: x8 holds the number, x0-x5 the arguments.
	.p2align 6
el0_svc:
	adrp	stbl, arm64_syscall_table
	add	stbl, stbl, :lo12:arm64_syscall_table
	mov	wscno, w8			// zero-extended
	// entry_x0 and syscall_nr (with the unused word after it) at once.
	stp	x0, xscno, [sp, #S_ENTRY_X0]
	msr	daifclr, #0xf
	bl	context_tracking_user_exit
	ldp	x0, x1, [sp, #16 * 0]		// the call clobbered them
	ldp	x2, x3, [sp, #16 * 1]
	ldp	x4, x5, [sp, #16 * 2]
	ldp	x6, x7, [sp, #16 * 3]
	ldr	x16, [tsk, #TSK_TI_FLAGS]
	tst	x16, #SYSCALL_WORK_MASK
	b.ne	el0_svc_traced
	cmp	wscno, #NR_SYSCALLS
	b.hs	el0_svc_ni
	// Clamp the index under speculation: all ones for a valid index, 0
	// otherwise, without a branch the processor could predict wrongly.
	sub	x16, xscno, #NR_SYSCALLS
	bic	x16, x16, xscno
	and	xscno, xscno, x16, asr #63
	csdb
	ldr	x16, [stbl, xscno, lsl #3]
	blr	x16
// The return of a system call, straight after the handler. Everything is
// masked before the flags are read, so that no wake-up between the check and
// the ERET is lost.
ENTRY(arm64_ret_fast_syscall)
	str	x0, [sp, #S_X0]
	bl	lockdep_sys_exit		// no lock may stay held into user space
	msr	daifset, #0xf
	ldr	x1, [tsk, #TSK_TI_FLAGS]
	tst	x1, #SYSCALL_WORK_MASK
	b.ne	el0_svc_exit_traced
	tst	x1, #RET_WORK_MASK
	b.ne	arm64_work_pending
	enable_step_tsk x1, x2
	kernel_exit 0
END(arm64_ret_fast_syscall)

el0_svc_ni:
	mov	x0, sp
	bl	do_ni_syscall
	b	arm64_ret_fast_syscall
el0_svc_exit_traced:
	msr	daifclr, #0xf
	b	el0_svc_trace_exit

// The traced path: tracer, audit, tracepoints, seccomp or no-HZ accounting
// see the call before and after it runs.
el0_svc_traced:
	cmp	wscno, #NO_SYSCALL
	b.ne	1f
	mov	x0, #-ARM64_ENOSYS		// what a user call of number -1 returns
	str	x0, [sp, #S_X0]
1:	mov	x0, sp
	bl	arm64_syscall_trace_enter
	// The number to run, which the tracer may have changed; -1 skips the
	// call and leaves the frame's x0 as the result.
	mov	wscno, w0
	cmp	wscno, #NO_SYSCALL
	b.eq	el0_svc_trace_exit
	cmp	wscno, #NR_SYSCALLS
	b.hs	el0_svc_traced_ni
	// The same clamp as the untraced path: a tracer-chosen number must not
	// index the table speculatively either.
	sub	x16, xscno, #NR_SYSCALLS
	bic	x16, x16, xscno
	and	xscno, xscno, x16, asr #63
	csdb
	ldp	x0, x1, [sp, #16 * 0]
	ldp	x2, x3, [sp, #16 * 1]
	ldp	x4, x5, [sp, #16 * 2]
	ldp	x6, x7, [sp, #16 * 3]
	ldr	x16, [stbl, xscno, lsl #3]
	blr	x16
el0_svc_trace_return:
	str	x0, [sp, #S_X0]
el0_svc_trace_exit:
	bl	lockdep_sys_exit
	mov	x0, sp
	bl	arm64_syscall_trace_exit
	b	arm64_ret_to_user
el0_svc_traced_ni:
	mov	x0, sp
	bl	do_ni_syscall
	b	el0_svc_trace_return

// Pending work: the work loop returns with DAIF masked and no work left.
arm64_work_pending:
	mov	x0, sp
	bl	arm64_notify_resume
	bl	trace_hardirqs_on		// they will be on in user mode
	ldr	x1, [tsk, #TSK_TI_FLAGS]
	b	arm64_finish_ret_to_user

ENTRY(arm64_ret_to_user)
	msr	daifset, #0xf
	ldr	x1, [tsk, #TSK_TI_FLAGS]
	tst	x1, #RET_WORK_MASK
	b.ne	arm64_work_pending
arm64_finish_ret_to_user:
	enable_step_tsk x1, x2
	kernel_exit 0, exit_label=1
END(arm64_ret_to_user)

// Where a new task first runs. A kernel thread has its function in x19 and
// the argument in x20; when the function returns the thread has become a
// user task through exec.
ENTRY(arm64_ret_from_fork)
	bl	sched_tail_after_fork
	cbz	x19, 1f
	mov	x0, x20
	blr	x19
1:	mrs	tsk, sp_el0
	b	arm64_ret_to_user
END(arm64_ret_from_fork)

// System call rt_sigreturn (__NR_rt_sigreturn): reads the frame it returns to.
ENTRY(arm64_sys_rt_sigreturn_entry)
	mov	x0, sp
	b	sys_rt_sigreturn
END(arm64_sys_rt_sigreturn_entry)

	.ltorg

// The trampoline page, used while the kernel is unmapped at EL0: it is
// mapped at TRAMP_VALIAS in both the user and the kernel tables and sits in
// VBAR_EL1 while user code runs. Its EL0 entries map the kernel and continue
// in the matching entry of arm64_vectors; its exits unmap the kernel.
	.macro	tramp_map_kernel, tmp
	mrs	\tmp, ttbr1_el1
	sub	\tmp, \tmp, #(3 * 0x10000)	// trampoline_tables -> swapper_pg_dir
	bic	\tmp, \tmp, #(1 << 48)		// the kernel ASID
	msr	ttbr1_el1, \tmp
	isb
	.endm

	.macro	tramp_unmap_kernel, tmp
	mrs	\tmp, ttbr1_el1
	add	\tmp, \tmp, #(3 * 0x10000)
	orr	\tmp, \tmp, #(1 << 48)		// the user ASID
	msr	ttbr1_el1, \tmp
	.endm

	.macro	tramp_ventry, regsize = 64
	.p2align 7
1:
	.if	\regsize == 64
	msr	tpidrro_el0, x30
	.endif
	// A call to the next instruction leaves a dummy return-stack entry
	// behind a branch to self, so that the RET below is predicted there.
	bl	2f
	b	.
2:
	tramp_map_kernel x30
	ldr	x30, =arm64_vectors
	prfm	plil1strm, [x30, #(1b - tramp_vectors)]
	msr	vbar_el1, x30
	add	x30, x30, #(1b - tramp_vectors)
	isb
	ret
	.endm

	.macro	tramp_exit, regsize = 64
	adr	x30, tramp_vectors
	msr	vbar_el1, x30
	tramp_unmap_kernel x30
	.if	\regsize == 64
	mrs	x30, far_el1
	.endif
	eret
	.endm

	.pushsection ".entry.tramp.text", "ax"
	.p2align 11
tramp_vectors:
	.space	0x400
	tramp_ventry
	tramp_ventry
	tramp_ventry
	tramp_ventry
	tramp_ventry	32
	tramp_ventry	32
	tramp_ventry	32
	tramp_ventry	32
	// The exits sit at fixed offsets of the page (the assembler refuses an
	// .org that would move backwards over the entries).
	.org	tramp_vectors + TRAMP_EXIT_NATIVE_OFFSET
tramp_exit_native:
	tramp_exit
	.org	tramp_vectors + TRAMP_EXIT_COMPAT_OFFSET
tramp_exit_compat:
	tramp_exit	32
	.ltorg
	.popsection

	.text

// The register exchange of a context switch: x0 = previous task, x1 = next.
// Stores x19-x28, fp, sp and lr in the previous task's saved context, loads
// the next one's, points SP_EL0 at it and returns through its lr; x0 still
// holds the previous task.
ENTRY(arm64_cpu_switch_to)
	mov	x10, #TSK_CPU_CONTEXT
	add	x8, x0, x10
	mov	x9, sp
	stp	x19, x20, [x8], #16
	stp	x21, x22, [x8], #16
	stp	x23, x24, [x8], #16
	stp	x25, x26, [x8], #16
	stp	x27, x28, [x8], #16
	stp	x29, x9, [x8], #16
	str	lr, [x8]
	add	x8, x1, x10
	ldp	x19, x20, [x8], #16
	ldp	x21, x22, [x8], #16
	ldp	x23, x24, [x8], #16
	ldp	x25, x26, [x8], #16
	ldp	x27, x28, [x8], #16
	ldp	x29, x9, [x8], #16
	ldr	lr, [x8]
	mov	sp, x9
	msr	sp_el0, x1
	ret
END(arm64_cpu_switch_to)
