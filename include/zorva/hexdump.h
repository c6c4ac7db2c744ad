// Hex conversion and hex dumps.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// What print_hex_dump puts before each line.
enum {
	DUMP_PREFIX_NONE = 0,
	DUMP_PREFIX_ADDRESS = 1, // the address of the row
	DUMP_PREFIX_OFFSET = 2,  // the row's offset into the area
};

__BEGIN_C
// 0 to 15 for a hex digit of either case, else -1.
int hex_to_bin(char ch);
// Converts 2 * count hex digits into count bytes; -EINVAL at the first pair
// that is not hex (the bytes before it stay converted).
int hex2bin(u8 *dst, const char *src, size_t count);
// Writes 2 * count lower-case hex digits without a NUL; returns the address
// after them.
char *bin2hex(char *dst, const void *src, size_t count);

// Formats one line of at most rowsize (16 or 32) bytes as groups of
// groupsize (1, 2, 4 or 8) bytes, optionally followed by the bytes as text.
// Returns the characters written, or on overflow the number the whole line
// needs.
int hex_dump_to_buffer(const void *buf, size_t len, int rowsize, int groupsize, char *linebuf,
                       size_t linebuflen, bool ascii);
// Prints an area line by line through the log at the given level.
void print_hex_dump(const char *level, const char *prefix_str, int prefix_type, int rowsize,
                    int groupsize, const void *buf, size_t len, bool ascii);
__END_C
