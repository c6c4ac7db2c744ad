// Address spaces for the tests: a kernel thread borrows a new user address
// space (use_mm) holding a small program at USER_CODE_VA and a data page at
// USER_STACK_VA, and drops to EL0 to make system calls or touch memory
// there. Accesses the memory manager refuses are recorded and stepped over
// (signals have no handlers yet), so that the program goes on.
#pragma once

#include <zorva/types.h>
#include <zorva/mm_types.h>
#include "user_mode.h"

// The last access refused at EL0: its address and syndrome.
struct user_refusal {
	int count;
	unsigned long addr;
	unsigned int esr;
};

// A new address space with the program and the data page, made the
// current thread's own; null when it cannot be built.
struct mm_struct *user_space_create(void);
// Makes an address space (on which the caller holds a user reference) the
// current thread's.
void user_space_enter(struct mm_struct *mm);
// Leaves the current address space and drops the caller's reference.
void user_space_destroy(struct mm_struct *mm);

// A system call made from EL0.
long user_call(unsigned int nr, u64 a0 = 0, u64 a1 = 0, u64 a2 = 0, u64 a3 = 0, u64 a4 = 0,
               u64 a5 = 0);
// A load and a store of 8 bytes at EL0: 0, or -EFAULT when the access was
// refused (recorded in *refusal when given).
int user_load(unsigned long addr, u64 *value, struct user_refusal *refusal = nullptr);
int user_store(unsigned long addr, u64 value, struct user_refusal *refusal = nullptr);

// Maps another program at `at` (read-only and executable); false when it
// cannot be mapped there.
bool user_space_add_program(unsigned long at, const u32 *prog, size_t len);
// Runs the program at pc in the current address space until it exits.
void user_space_run(unsigned long pc, struct user_result *res);
