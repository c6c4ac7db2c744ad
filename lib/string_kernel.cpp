// The kernel's own string routines: bounded copies that report truncation,
// trimming, sysfs-style comparison and table lookup.
#include <zorva/string.h>
#include <zorva/ctype.h>
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/bug.h>
#include <zorva/printk.h>
#include <asm/memory.h>

namespace {

typedef u64 __attribute__((__may_alias__, __aligned__(1))) unaligned_word_t;
typedef u64 __attribute__((__may_alias__)) word_t;

constexpr size_t kWord = sizeof(u64);
constexpr u64 kOnes = 0x0101010101010101ULL;
constexpr u64 kHighs = 0x8080808080808080ULL;

// Non-zero when the word holds a zero byte; the lowest set bit marks the
// first one (the words are little-endian).
inline u64 zero_bytes(u64 v) { return (v - kOnes) & ~v & kHighs; }

const u8 *first_byte_not(const u8 *p, u8 value, size_t n)
{
	for (; n; n--, p++)
		if (*p != value)
			return p;
	return nullptr;
}

} // namespace

extern "C" {

size_t strlcpy(char *dst, const char *src, size_t size)
{
	size_t len = strlen(src);
	if (size) {
		size_t n = len >= size ? size - 1 : len;
		memcpy(dst, src, n);
		dst[n] = '\0';
	}
	return len;
}

// The destination must already be shorter than size: anything else means the
// caller lost track of its buffer.
size_t strlcat(char *dst, const char *src, size_t size)
{
	size_t dlen = strlen(dst);
	size_t slen = strlen(src);

	BUG_ON(dlen >= size);
	size_t n = min(slen, size - dlen - 1);
	memcpy(dst + dlen, src, n);
	dst[dlen + n] = '\0';
	return dlen + slen;
}

// Copies a word at a time while a whole word of room is left. Reading past
// the end of src is harmless within the page that holds it; an unaligned src
// could have its next word on an unmapped page, so the word-wise part then
// ends at src's page boundary.
ssize_t strscpy(char *dst, const char *src, size_t size)
{
	if (!size)
		return -E2BIG;

	size_t word_room = size;
	if ((uintptr_t)src & (kWord - 1)) {
		size_t to_page_end = PAGE_SIZE - ((uintptr_t)src & (PAGE_SIZE - 1));
		word_room = min(word_room, to_page_end);
	}

	size_t done = 0;
	for (; word_room >= kWord; word_room -= kWord, done += kWord) {
		u64 w = *(const unaligned_word_t *)(src + done);
		u64 z = zero_bytes(w);
		if (z) {
			unsigned nul = __builtin_ctzll(z) / 8;
			// Keep the bytes up to and including the NUL, clear the rest.
			u64 keep = nul == kWord - 1 ? ~0ULL : (1ULL << ((nul + 1) * 8)) - 1;
			*(unaligned_word_t *)(dst + done) = w & keep;
			return done + nul;
		}
		*(unaligned_word_t *)(dst + done) = w;
	}

	for (; done < size; done++) {
		dst[done] = src[done];
		if (!src[done])
			return done;
	}
	// No NUL within size: cut the copy short by one and terminate it.
	dst[done - 1] = '\0';
	return -E2BIG;
}

char *skip_spaces(const char *s)
{
	while (isspace(*s))
		s++;
	return (char *)s;
}

// Removes trailing white space in place and returns the string without its
// leading white space.
char *strim(char *s)
{
	size_t len = strlen(s);
	if (!len)
		return s;
	char *end = s + len;
	while (end > s && isspace(end[-1]))
		end--;
	*end = '\0';
	return skip_spaces(s);
}

char *strreplace(char *s, char old_c, char new_c)
{
	for (; *s; s++)
		if (*s == old_c)
			*s = new_c;
	return s;
}

bool sysfs_streq(const char *a, const char *b)
{
	while (*a && *a == *b) {
		a++;
		b++;
	}
	if (*a == *b)
		return true;
	if (!*a && b[0] == '\n' && !b[1])
		return true;
	if (a[0] == '\n' && !a[1] && !*b)
		return true;
	return false;
}

int match_string(const char *const *array, size_t n, const char *string)
{
	for (size_t i = 0; i < n && array[i]; i++)
		if (!strcmp(array[i], string))
			return (int)i;
	return -EINVAL;
}

int __sysfs_match_string(const char *const *array, size_t n, const char *string)
{
	for (size_t i = 0; i < n && array[i]; i++)
		if (sysfs_streq(array[i], string))
			return (int)i;
	return -EINVAL;
}

// Short areas go bytewise; longer ones step to a word boundary and then
// compare whole words against the value repeated eight times, so no read
// leaves the area.
void *memchr_inv(const void *start, int c, size_t bytes)
{
	const u8 *p = (const u8 *)start;
	u8 value = (u8)c;

	if (bytes <= 16)
		return (void *)first_byte_not(p, value, bytes);

	size_t head = (kWord - ((uintptr_t)p & (kWord - 1))) & (kWord - 1);
	if (const u8 *r = first_byte_not(p, value, head))
		return (void *)r;
	p += head;
	bytes -= head;

	u64 pattern = value * kOnes;
	for (; bytes >= kWord; bytes -= kWord, p += kWord)
		if (*(const word_t *)p != pattern)
			return (void *)first_byte_not(p, value, kWord);
	return (void *)first_byte_not(p, value, bytes);
}

void fortify_panic(const char *name)
{
	pr_emerg("detected buffer overflow in %s\n", name);
	BUG();
}

} // extern "C"
