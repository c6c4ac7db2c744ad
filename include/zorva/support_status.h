// Support-status warnings: hardware that was not certified or is
// deprecated, drivers not fit for production, and technology previews.
#pragma once

#include <zorva/compiler.h>

struct module;

__BEGIN_C
void mark_hardware_unsupported(const char *text);
void mark_hardware_deprecated(const char *text);
void mark_driver_unsupported(const char *name);
// Also taints the kernel (and the module, when given) with bit 29.
void mark_tech_preview(const char *text, struct module *mod);
__END_C
