// Fatal errors.
#pragma once
#include <zorva/compiler.h>

#include <zorva/taint.h>

struct atomic_notifier_head;

__BEGIN_C
__printf(1, 2) __noreturn void panic(const char *fmt, ...);
extern int oops_in_progress;
// Told of a panic once the message is out, with the message as data.
extern struct atomic_notifier_head panic_notifier_list;
__END_C
