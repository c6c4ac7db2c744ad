// Fatal errors.
#pragma once
#include <zorva/compiler.h>

#include <zorva/taint.h>

__BEGIN_C
__printf(1, 2) __noreturn void panic(const char *fmt, ...);
extern int oops_in_progress;
// Called with the panic message before the machine stops.
struct atomic_notifier_head;
extern struct atomic_notifier_head panic_notifier_list;
__END_C
