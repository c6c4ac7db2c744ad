// The stdio names libbz2 refers to. Its file functions (BZ2_bzopen and
// kin) share an object with the decoder, so they are linked although the
// kernel never calls them; its internal-error report prints to stderr
// before it calls exit. The kernel has no C streams: opening fails,
// reading and writing move nothing, and text printed to stderr or stdout
// goes to the kernel log.
#include <stdio.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>

struct libc_file {
	const char *log_level;
};

namespace {

libc_file log_out = {KERN_INFO};
libc_file log_err = {KERN_ERR};

// glibc's class bits as its little-endian headers test them.
enum : unsigned short {
	IS_UPPER = 0x100, IS_LOWER = 0x200, IS_ALPHA = 0x400, IS_DIGIT = 0x800,
	IS_XDIGIT = 0x1000, IS_SPACE = 0x2000, IS_PRINT = 0x4000, IS_GRAPH = 0x8000,
	IS_BLANK = 0x1, IS_CNTRL = 0x2, IS_PUNCT = 0x4, IS_ALNUM = 0x8,
};

constexpr unsigned short class_of(int c)
{
	if (c < 0 || c > 127)
		return 0;
	unsigned short bits = 0;
	bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
	bool cntrl = c < 32 || c == 127, space = c == ' ' || (c >= '\t' && c <= '\r');
	if (upper) bits |= IS_UPPER;
	if (lower) bits |= IS_LOWER;
	if (upper || lower) bits |= IS_ALPHA | IS_ALNUM;
	if (digit) bits |= IS_DIGIT | IS_ALNUM;
	if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) bits |= IS_XDIGIT;
	if (space) bits |= IS_SPACE;
	if (c == ' ' || c == '\t') bits |= IS_BLANK;
	if (cntrl) bits |= IS_CNTRL;
	if (!cntrl) bits |= IS_PRINT;
	if (!cntrl && c != ' ') bits |= IS_GRAPH;
	if (!cntrl && c != ' ' && !upper && !lower && !digit) bits |= IS_PUNCT;
	return bits;
}

struct class_table {
	unsigned short v[384];
	constexpr class_table() : v()
	{
		for (int i = 0; i < 384; i++)
			v[i] = class_of(i - 128);
	}
};

constexpr class_table classes;
static_assert(classes.v[128 + '7'] == (IS_DIGIT | IS_ALNUM | IS_XDIGIT | IS_PRINT | IS_GRAPH));
const unsigned short *class_base = &classes.v[128];

bool is_log(FILE *stream) { return stream == &log_out || stream == &log_err; }

} // namespace

extern "C" {

FILE *stdin = nullptr;
FILE *stdout = &log_out;
FILE *stderr = &log_err;

FILE *fopen64(const char *, const char *) { return nullptr; }
FILE *fdopen(int, const char *) { return nullptr; }
int fclose(FILE *) { return EOF; }
int fflush(FILE *) { return 0; }
int ferror(FILE *stream) { return !is_log(stream); }
size_t fread(void *, size_t, size_t, FILE *) { return 0; }
int fgetc(FILE *) { return EOF; }
int ungetc(int, FILE *) { return EOF; }

size_t fwrite(const void *ptr, size_t size, size_t count, FILE *stream)
{
	if (!is_log(stream) || !size)
		return 0;
	printk("%s%.*s", stream->log_level, (int)(size * count), (const char *)ptr);
	return count;
}

int fputc(int c, FILE *stream)
{
	if (!is_log(stream))
		return EOF;
	printk("%s%c", stream->log_level, c);
	return (unsigned char)c;
}

int __fprintf_chk(FILE *stream, int, const char *fmt, ...)
{
	if (!is_log(stream))
		return -1;
	char line[256];
	va_list args;
	va_start(args, fmt);
	int n = vsnprintf(line, sizeof(line), fmt, args);
	va_end(args);
	printk("%s%s", stream->log_level, line);
	return n;
}

const unsigned short **__ctype_b_loc(void) { return &class_base; }

}
