// Offsets and constants the exception entry code shares with C: the saved
// register frame, the task-record words the entry reads, the thread flags,
// the stacks and the system-call table bound. The C headers check each
// offset against the structure it describes.
#pragma once

// struct pt_regs
#define S_X0 0x000
#define S_LR 0x0f0
#define S_SP 0x0f8
#define S_PC 0x100
#define S_PSTATE 0x108
#define S_ENTRY_X0 0x110
#define S_SYSCALLNO 0x118
#define S_SAVED_LIMIT 0x120
#define S_STACKFRAME 0x130
#define S_FRAME_SIZE 0x140

// syscall_nr of every entry from EL0 that is not a system call.
#define NO_SYSCALL (-1)

// struct task_struct
#define TSK_TI_FLAGS 0
#define TSK_ADDR_LIMIT 8
#define TSK_STACK 24
#define TSK_CPU_CONTEXT 64

// Address limits: user addresses only, or everything.
#define USER_DS 0x0000ffffffffffff
#define KERNEL_DS 0xffffffffffffffff

// Thread flag bits.
#define TIF_SIGPENDING 0
#define TIF_NEED_RESCHED 1
#define TIF_NOTIFY_RESUME 2
#define TIF_FPSTATE_STALE 3
#define TIF_UPROBE 4
#define TIF_FSCHECK 5
#define TIF_NOHZ 7
#define TIF_SYSCALL_TRACE 8
#define TIF_SYSCALL_AUDIT 9
#define TIF_SYSCALL_TRACEPOINT 10
#define TIF_SECCOMP 11
// Chosen as an out-of-memory victim.
#define TIF_MEMDIE 18
#define TIF_SINGLESTEP 21
// The speculative-store-bypass mitigation is on for this task while it runs
// in user mode (so the entry code need not switch it).
#define TIF_SSBD 25

// Work done on the way back to user mode, and work that sends a system call
// through the traced path.
#define RET_WORK_MASK 0x3f
#define SYSCALL_WORK_MASK 0xf80

// Kernel stacks are 64 KiB, aligned to 128 KiB so that bit 16 of any address
// on a stack is clear (the vector's overflow check tests it).
#define THREAD_SHIFT 16
#define THREAD_SIZE (1 << THREAD_SHIFT)
#define THREAD_ALIGN (2 * THREAD_SIZE)
#define IRQ_STACK_SIZE THREAD_SIZE
#define OVERFLOW_STACK_SIZE 4096

// System calls.
#define NR_SYSCALLS 292
#define ARM64_ENOSYS 38

// Exception classes (ESR_ELx bits 31-26) the entry code dispatches on.
#define ESR_ELx_EC_SHIFT 26
#define ESR_ELx_EC_UNKNOWN 0x00
#define ESR_ELx_EC_FP_ASIMD 0x07
#define ESR_ELx_EC_SVC64 0x15
#define ESR_ELx_EC_SYS64 0x18
#define ESR_ELx_EC_IABT_LOW 0x20
#define ESR_ELx_EC_IABT_CUR 0x21
#define ESR_ELx_EC_PC_ALIGN 0x22
#define ESR_ELx_EC_DABT_LOW 0x24
#define ESR_ELx_EC_DABT_CUR 0x25
#define ESR_ELx_EC_SP_ALIGN 0x26
#define ESR_ELx_EC_FP_EXC64 0x2c
#define ESR_ELx_EC_SERROR 0x2f
#define ESR_ELx_EC_BREAKPT_LOW 0x30
#define ESR_ELx_EC_BREAKPT_CUR 0x31
#define ESR_ELx_EC_SOFTSTP_LOW 0x32
#define ESR_ELx_EC_SOFTSTP_CUR 0x33
#define ESR_ELx_EC_WATCHPT_LOW 0x34
#define ESR_ELx_EC_WATCHPT_CUR 0x35
#define ESR_ELx_EC_BRK64 0x3c

// Reasons passed to the reports of unexpected exceptions.
#define BAD_SYNC 0
#define BAD_IRQ 1
#define BAD_FIQ 2
#define BAD_ERROR 3

// The firmware calls of the speculation mitigations: branch-predictor
// invalidation, and the switch of the speculative-store-bypass mitigation.
#define ARM_SMCCC_ARCH_WORKAROUND_1 0x80008000
#define ARM_SMCCC_ARCH_WORKAROUND_2 0x80007fff

// Where the trampoline page (used while the kernel is unmapped at EL0) is
// mapped in both the user and the kernel tables.
#define TRAMP_VALIAS 0xffff7fdffe7c0000
// The trampoline's exits, as offsets into its page: the native one restores
// x30 from FAR_EL1, the 32-bit one does not.
#define TRAMP_EXIT_NATIVE_OFFSET 0x7c8
#define TRAMP_EXIT_COMPAT_OFFSET 0x7e8
