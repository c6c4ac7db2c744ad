// Human-readable sizes, escaping and unescaping, and strings made safe to
// quote in the log.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct file;
struct task_struct;

enum string_size_units {
	STRING_UNITS_10 = 0, // powers of 1000: "kB", "MB", ...
	STRING_UNITS_2 = 1,  // powers of 1024: "KiB", "MiB", ...
};

// Classes of string_unescape.
#define UNESCAPE_SPACE 0x01
#define UNESCAPE_OCTAL 0x02
#define UNESCAPE_HEX 0x04
#define UNESCAPE_SPECIAL 0x08
#define UNESCAPE_ANY (UNESCAPE_SPACE | UNESCAPE_OCTAL | UNESCAPE_HEX | UNESCAPE_SPECIAL)

// Classes of string_escape_mem.
#define ESCAPE_SPACE 0x01
#define ESCAPE_SPECIAL 0x02
#define ESCAPE_NULL 0x04
#define ESCAPE_OCTAL 0x08
#define ESCAPE_ANY (ESCAPE_SPACE | ESCAPE_OCTAL | ESCAPE_SPECIAL | ESCAPE_NULL)
#define ESCAPE_NP 0x10 // leave printable characters alone
#define ESCAPE_ANY_NP (ESCAPE_ANY | ESCAPE_NP)
#define ESCAPE_HEX 0x20

__BEGIN_C
// Writes size * blk_size as text such as "1.00 MiB" (three significant
// figures) into buf of length len.
void string_get_size(u64 size, u64 blk_size, enum string_size_units units, char *buf, size_t len);

// Replaces the escape sequences of the enabled classes in src and writes the
// terminated result to dst, which holds size bytes; a size of 0 sets no limit
// (for unescaping in place, where the text can only shrink). Returns the
// number of characters written without the NUL.
int string_unescape(char *src, char *dst, size_t size, unsigned int flags);

// Escapes isz bytes of src into dst with the enabled classes. Only the bytes
// in `only` are escaped when it is a non-empty string. Returns the length the
// escaped text needs; nothing beyond osz is written and no NUL is added.
int string_escape_mem(const char *src, size_t isz, char *dst, size_t osz, unsigned int flags,
                      const char *only);

// New strings in which characters that could confuse a reader of the log are
// escaped; null when memory is short.
char *kstrdup_quotable(const char *src, gfp_t gfp);
char *kstrdup_quotable_cmdline(struct task_struct *task, gfp_t gfp);
char *kstrdup_quotable_file(struct file *file, gfp_t gfp);
__END_C
