// Program execution as the task core sees it: running a program from the
// kernel, and the address space's dump mode.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct mm_struct;

// Dump modes: not dumpable, dumpable by the user, dumpable by root only.
#define SUID_DUMP_DISABLE 0
#define SUID_DUMP_USER 1
#define SUID_DUMP_ROOT 2

__BEGIN_C
// The dump mode used after privilege changes ("suid_dumpable").
extern int suid_dumpable;
// Sets the address space's dump mode.
void mm_dump_mode_set(struct mm_struct *mm, int mode);
int mm_dump_mode_get(struct mm_struct *mm);
__END_C
