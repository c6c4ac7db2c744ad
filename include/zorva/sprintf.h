// Formatted printing into buffers and formatted scanning of strings.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

// A nested format for '%pV': the format and the caller's argument list,
// which the formatter reads through a copy.
struct va_format {
	const char *fmt;
	va_list *va;
};

__BEGIN_C
// How '%pK' shows kernel addresses (the sysctl kernel.kptr_restrict): 0 as
// they are, 1 only to a task that may read the kernel log (never from an
// interrupt), 2 never.
extern int kptr_restrict;

// The hexadecimal digits, lower and upper case.
extern const char hex_asc[];
extern const char hex_asc_upper[];

// The length of the whole text (without the NUL) even when it was cut; the
// buffer always ends with a NUL when size is above 0. A size above INT_MAX
// warns and returns 0 without touching the buffer.
__printf(3, 4) int snprintf(char *buf, size_t size, const char *fmt, ...);
int vsnprintf(char *buf, size_t size, const char *fmt, va_list args);
// The length actually stored: at most size - 1, and 0 when size is 0.
__printf(3, 4) int scnprintf(char *buf, size_t size, const char *fmt, ...);
int vscnprintf(char *buf, size_t size, const char *fmt, va_list args);
__printf(2, 3) int sprintf(char *buf, const char *fmt, ...);
int vsprintf(char *buf, const char *fmt, va_list args);

// Allocate exactly the text's length + 1 bytes (free with kfree); null when
// the allocation fails.
__printf(2, 3) char *kasprintf(gfp_t gfp, const char *fmt, ...);
char *kvasprintf(gfp_t gfp, const char *fmt, va_list args);
// May return the format or its one "%s" argument itself: free with kfree_const.
const char *kvasprintf_const(gfp_t gfp, const char *fmt, va_list args);

// Saves the arguments of `fmt` into `bin_buf` (size in 32-bit words) and
// returns the number of words they need, which may exceed size; what does not
// fit is not stored. bstr_printf formats the saved arguments later with the
// same format, with the return and termination rules of vsnprintf.
int vbin_printf(u32 *bin_buf, size_t size, const char *fmt, va_list args);
__printf(3, 4) int bprintf(u32 *bin_buf, size_t size, const char *fmt, ...);
int bstr_printf(char *buf, size_t size, const char *fmt, const u32 *bin_buf);

// Writes `value` in decimal without a terminator; returns the number of
// digits, or 0 (writing nothing) when they are more than size.
int format_decimal_into(char *buf, size_t size, u64 value);

// Return the number of conversions that stored a value.
__scanf(2, 3) int sscanf(const char *buf, const char *fmt, ...);
int vsscanf(const char *buf, const char *fmt, va_list args);
__END_C
