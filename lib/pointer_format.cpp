// The pointer conversion: '%p' followed by letters prints the object the
// pointer designates instead of its address. This file dispatches on the
// first letter and holds the extensions that need no object layout: plain
// and restricted addresses, symbols, addresses held in variables, feature
// words, clocks and nested formats. The engine skips every letter and digit
// after the 'p' once emit_pointer returns.
#include <zorva/sprintf.h>
#include <zorva/kallsyms.h>
#include <zorva/capability.h>
#include <zorva/cred.h>
#include <zorva/clk.h>
#include <zorva/sched.h>
#include <zorva/err.h>
#include <zorva/bug.h>
#include "pointer_format.h"

using namespace pointer_format;

extern "C" {
int kptr_restrict;
}

namespace {

// The first 64 KiB page is never mapped: a pointer into it is a null
// pointer with an offset.
constexpr uintptr_t kNullPageEnd = 65536;

// The address as 16 zero-padded hex digits, or in the conversion's own
// width without zero padding.
char *emit_address(char *buf, char *end, uintptr_t value, format_spec spec)
{
	spec.base = 16;
	spec.flags |= FMT_SMALL;
	if (spec.width == -1) {
		spec.width = kPointerWidth;
		spec.flags |= FMT_ZEROPAD;
	}
	return emit_number(buf, end, value, spec);
}

// "(null)" in the field of a pointer.
char *emit_null(char *buf, char *end, format_spec spec)
{
	if (spec.width == -1)
		spec.width = kPointerWidth;
	return emit_string(buf, end, "(null)", spec);
}

// "0x" and two hex digits per byte of the value's type.
char *emit_special_hex(char *buf, char *end, u64 value, int bytes)
{
	format_spec spec = {};
	spec.kind = FMT_ULONG;
	spec.flags = FMT_SMALL | FMT_SPECIAL | FMT_ZEROPAD;
	spec.base = 16;
	spec.width = 2 + 2 * bytes;
	spec.precision = -1;
	return emit_number(buf, end, value, spec);
}

noinline char *emit_symbol(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt)
{
	char sym[KSYM_SYMBOL_LEN];
	unsigned long address = (unsigned long)ptr;

	// Function pointers are plain code addresses here: 'F' and 'f' are 'S'
	// and 's', and a trailing 'R' changes nothing.
	if (*fmt == 'B')
		kallsyms_format_return_address(sym, address);
	else if (*fmt == 's' || *fmt == 'f')
		sprint_symbol_no_offset(sym, address);
	else
		sprint_symbol(sym, address);
	return emit_string(buf, end, sym, spec);
}

// Whether the current task may see kernel addresses behind '%pK' at
// restriction level 1: it may read the kernel log and runs with its own
// identity (not through a set-user-id or set-group-id program).
bool current_may_see_addresses()
{
	if (!task_has_cap_noaudit(current, CAP_SYSLOG))
		return false;
	const struct cred *cred = current_cred();
	return cred && cred->euid == cred->uid && cred->egid == cred->gid;
}

char *emit_restricted(char *buf, char *end, const void *ptr, format_spec spec)
{
	switch (READ_ONCE(kptr_restrict)) {
	case 0:
		break;
	case 1:
		// An interrupt has no task of its own whose rights could be asked.
		if (preempt_count() & (HARDIRQ_MASK | SOFTIRQ_OFFSET | NMI_MASK)) {
			if (spec.width == -1)
				spec.width = kPointerWidth;
			return emit_string(buf, end, "pK-error", spec);
		}
		if (!current_may_see_addresses())
			ptr = nullptr;
		break;
	default:
		ptr = nullptr;
		break;
	}
	return emit_address(buf, end, (uintptr_t)ptr, spec);
}

// The nested format is formatted into the rest of the buffer from a copy of
// its argument list; the caller's list stays untouched.
char *emit_nested_format(char *buf, char *end, const struct va_format *vaf)
{
	va_list args;

	va_copy(args, *vaf->va);
	buf += vsnprintf(buf, buf < end ? end - buf : 0, vaf->fmt, args);
	va_end(args);
	return buf;
}

char *emit_clock(char *buf, char *end, struct clk *clk, format_spec spec, const char *fmt)
{
	if (fmt[1] == 'r')
		return emit_number(buf, end, clk_get_rate(clk), spec);
	return emit_string(buf, end, __clk_get_name(clk), spec);
}

// Whether the extension named by `fmt` reads the object behind the pointer
// (rather than printing the pointer value or looking up an address).
bool reads_object(const char *fmt)
{
	switch (fmt[0]) {
	case 'R':
	case 'r':
	case 'b':
	case 'M':
	case 'm':
	case 'E':
	case 'U':
	case 'V':
	case 'a':
	case 'd':
	case 'D':
	case 'g':
	case 'C':
	case 'h':
		return true;
	case 'I':
	case 'i':
		return fmt[1] == '4' || fmt[1] == '6' || fmt[1] == 'S';
	case 'G':
		return fmt[1] == 'p' || fmt[1] == 'g' || fmt[1] == 'v';
	case 'N':
	case 'O':
		return fmt[1] == 'F';
	default:
		return false;
	}
}

char *emit_plain_pointer(char *buf, char *end, const void *ptr, format_spec spec)
{
	if (!ptr)
		return emit_null(buf, end, spec);
	return emit_address(buf, end, (uintptr_t)ptr, spec);
}

} // namespace

char *emit_pointer(const char *fmt, char *buf, char *end, void *ptr, format_spec spec)
{
	if (!ptr && *fmt != 'K')
		return emit_null(buf, end, spec);

	switch (*fmt) {
	case 'S':
	case 's':
	case 'F':
	case 'f':
	case 'B':
		return emit_symbol(buf, end, ptr, spec, fmt);
	case 'K':
		return emit_restricted(buf, end, ptr, spec);
	case 'N':
		if (fmt[1] != 'F')
			return emit_special_hex(buf, end, (uintptr_t)ptr, sizeof(ptr));
		break;
	case 'G':
		if (!reads_object(fmt)) {
			WARN_ONCE(1, "Unsupported flags modifier: %c\n", fmt[1]);
			return buf;
		}
		break;
	case 'E':
	case 'h':
		// The width is the buffer's length: nothing to print.
		if (spec.width == 0)
			return buf;
		break;
	}

	if (!reads_object(fmt))
		return emit_plain_pointer(buf, end, ptr, spec);

	// Reading through a pointer into the null page or through an error
	// value would fault inside the formatter, possibly inside the kernel
	// log: the first prints as a null pointer, the second as its value.
	if ((uintptr_t)ptr < kNullPageEnd && *fmt != 'O')
		return emit_string(buf, end, "(null)", spec);
	if (IS_ERR(ptr))
		return emit_address(buf, end, (uintptr_t)ptr, spec);

	switch (*fmt) {
	case 'R':
	case 'r':
		return emit_resource(buf, end, ptr, spec, fmt);
	case 'b':
		return emit_bitmap(buf, end, ptr, spec, fmt);
	case 'M':
	case 'm':
		return emit_mac(buf, end, ptr, spec, fmt);
	case 'I':
	case 'i':
		return emit_ip(buf, end, ptr, spec, fmt);
	case 'E':
		return emit_escaped(buf, end, ptr, spec, fmt);
	case 'U':
		return emit_uuid(buf, end, ptr, spec, fmt);
	case 'V':
		return emit_nested_format(buf, end, (const struct va_format *)ptr);
	case 'N':
		return emit_special_hex(buf, end, *(const u64 *)ptr, sizeof(u64));
	case 'a':
		// Physical ('ap', 'a') and DMA ('ad') addresses are both 64 bits.
		return emit_special_hex(buf, end, *(const u64 *)ptr, sizeof(u64));
	case 'd':
		return emit_dentry_name(buf, end, ptr, spec, fmt);
	case 'D':
		return emit_file_name(buf, end, ptr, spec, fmt);
	case 'g':
		return emit_bdev_name(buf, end, ptr, spec);
	case 'G':
		return emit_flag_names(buf, end, ptr, fmt);
	case 'C':
		return emit_clock(buf, end, (struct clk *)ptr, spec, fmt);
	case 'O':
		return emit_dt_node(buf, end, ptr, spec, fmt);
	case 'h':
		return emit_hex_buffer(buf, end, ptr, spec, fmt);
	}
	return emit_plain_pointer(buf, end, ptr, spec);
}
