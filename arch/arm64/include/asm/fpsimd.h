// FP/SIMD register state: every user task owns a copy of V0-V31, FPSR and
// FPCR, moved between memory and the CPU lazily (reloaded only on the way
// back to user space, and only when the CPU no longer holds it), and kernel
// code may borrow the registers between kernel_neon_begin and
// kernel_neon_end.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>
#include <zorva/percpu.h>

// A saved state: the user-visible part (528 bytes: the registers, FPSR,
// FPCR and two reserved words) and the CPU whose registers last received
// it (CONFIG_NR_CPUS: none).
struct arm64_fpsimd_state {
	__uint128_t vector_regs[32];
	u32 fpsr;
	u32 fpcr;
	u32 reserved[2];
	u32 cpu;
};

static_assert(__builtin_offsetof(struct arm64_fpsimd_state, fpsr) == 512);
static_assert(__builtin_offsetof(struct arm64_fpsimd_state, cpu) == 528);

struct task_struct;
struct pt_regs;

__BEGIN_C
// Each CPU's record whose values its registers hold (none after kernel
// use), and whether kernel-mode NEON is in use on it.
DECLARE_PER_CPU(struct arm64_fpsimd_state *, arm64_fpsimd_last_owner);
DECLARE_PER_CPU(bool, kernel_neon_busy);

// Stores the registers into `state` / loads them from it (FPCR is written
// only when it changes).
void arm64_fpsimd_save(struct arm64_fpsimd_state *state);
void arm64_fpsimd_load(const struct arm64_fpsimd_state *state);

void arm64_fpsimd_thread_switch(struct task_struct *next);
void arm64_fpsimd_flush_thread(void);
void arm64_fpsimd_preserve_current_state(void);
void arm64_fpsimd_restore_current_state(void);
void arm64_fpsimd_update_current_state(const struct arm64_fpsimd_state *state);
void arm64_fpsimd_flush_task_state(struct task_struct *task);
void arm64_fpsimd_access_trap(unsigned int esr, struct pt_regs *regs);
void arm64_fpsimd_exception(unsigned int esr, struct pt_regs *regs);

// Brackets kernel code that uses the FP/SIMD registers; not from hard
// interrupts, with interrupts masked, or nested.
void kernel_neon_begin(void);
void kernel_neon_end(void);
// Whether kernel-mode NEON may be used here.
bool may_use_simd(void);
// Around UEFI runtime calls (which may use the registers): kernel-mode NEON
// where it may be used, else the registers are kept in a per-CPU spare.
void arm64_efi_fpsimd_begin(void);
void arm64_efi_fpsimd_end(void);
__END_C
