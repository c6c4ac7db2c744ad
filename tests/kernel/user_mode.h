// Running a small program at EL0 from a test. The test installs an address
// space of its own in TTBR0 with two user pages: code at USER_CODE_VA (EL0
// executable, read-only) and a stack page above it; the program runs from its
// first instruction until it issues system call 93, whose six arguments come
// back to the test. Slot 93 of the system-call table is borrowed for the
// return while the program runs.
#pragma once

#include <zorva/types.h>
#include <asm/exception.h>

#define USER_CODE_VA 0x100000000UL
#define USER_STACK_VA (USER_CODE_VA + 0x10000UL)
#define USER_STACK_TOP (USER_STACK_VA + 0x10000UL)
#define USER_EXIT_NR 93

struct user_result {
	u64 arg[6];
	// The kernel stack pointer while the program ran: entries from EL0 put
	// their frame just below it.
	u64 kernel_sp;
};

// A program: instructions between two labels of a top-level asm block.
#define USER_PROGRAM(name) extern "C" const u32 name##_start[], name##_end[]
#define USER_PROGRAM_LEN(name) ((size_t)((const char *)name##_end - (const char *)name##_start))

// Maps the user pages; 0 or -errno.
int user_mode_map(void);
void user_mode_unmap(void);
// Copies and runs a program; false if the pages are not mapped.
bool user_mode_run(const u32 *prog, size_t len, struct user_result *res);
// Enters EL0 at pc with the stack pointer sp in whatever user address space
// is installed, until the program issues system call 93.
void user_mode_run_at(u64 pc, u64 sp, struct user_result *res);
// Only copies it (for tests that enter user mode their own way).
bool user_mode_load(const u32 *prog, size_t len);
// The user address of the instruction at `offset` bytes into the program.
static inline u64 user_code_addr(size_t offset) { return USER_CODE_VA + offset; }

// Puts a handler into a system-call slot (the table is read-only data, but
// the kernel image is mapped writable) and returns the previous one.
syscall_fn_t syscall_slot_swap(unsigned int nr, syscall_fn_t fn);
