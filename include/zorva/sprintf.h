// Formatted printing into buffers.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
__printf(3, 4) int snprintf(char *buf, size_t size, const char *fmt, ...);
int vsnprintf(char *buf, size_t size, const char *fmt, va_list args);
__printf(3, 4) int scnprintf(char *buf, size_t size, const char *fmt, ...);
int vscnprintf(char *buf, size_t size, const char *fmt, va_list args);
__printf(2, 3) int sprintf(char *buf, const char *fmt, ...);
int vsprintf(char *buf, const char *fmt, va_list args);
// Formats like vsnprintf, taking the arguments from a binary buffer that
// vbin_printf filled for the same format.
int bstr_printf(char *buf, size_t size, const char *fmt, const u32 *bin_buf);
__END_C
