// Audit: system-call classes used by audit rules, and how this
// architecture's system calls are classified.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// Class numbers of the audit rules.
enum {
	AUDIT_CLASS_DIR_WRITE = 0,
	AUDIT_CLASS_CHATTR = 2,
	AUDIT_CLASS_READ = 4,
	AUDIT_CLASS_WRITE = 6,
	AUDIT_CLASS_SIGNAL = 8,
};

__BEGIN_C
// Registers the system-call list of a class (ended by all ones): 0 or a
// negative error.
int audit_register_class(int class_nr, const unsigned int *list);
// The ABI kind of an architecture value: 0 (this system has no 32-bit
// compatibility ABI).
int audit_arch_kind(int arch);
// The class of a system call: 5 for execve and execveat, 3 for openat,
// 0 otherwise.
int audit_syscall_class(int abi, unsigned int syscall);
// The device-level initcall that registers the classes.
int audit_classes_setup(void);
__END_C
