// Loading modules on demand: the kernel asks user space ("modprobe") to
// load the module that provides a name, such as "crypto-cbc".
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// Asks for the module of the formatted name and, with `wait`, waits until
// the helper has run; 0 or a negative error.
__printf(2, 3) int __request_module(bool wait, const char *fmt, ...);
__END_C

#define request_module(fmt, ...) __request_module(true, fmt, ##__VA_ARGS__)
#define request_module_nowait(fmt, ...) __request_module(false, fmt, ##__VA_ARGS__)
