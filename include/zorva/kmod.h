// Loading a module on demand: the kernel asks the user-mode module loader
// for a module by name.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// Asks for the module named by the format; 0 when the loader ran (not that
// the module loaded), or -errno.
int __request_module(bool wait, const char *fmt, ...) __printf(2, 3);
__END_C

#define request_module(mod...) __request_module(true, mod)
#define request_module_nowait(mod...) __request_module(false, mod)
