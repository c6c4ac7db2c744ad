// The C library's string routines beyond the basic primitives, written in
// portable code, and the fill and scan helpers the kernel adds to them.
#include <zorva/string.h>
#include <zorva/ctype.h>
#include <zorva/kernel.h>

extern "C" {

char *strcpy(char *dst, const char *src)
{
	char *d = dst;
	while ((*d++ = *src++))
		;
	return dst;
}

// Copies at most n bytes and fills the rest of the n with NULs; the result is
// not terminated when src is n bytes or longer.
char *strncpy(char *dst, const char *src, size_t n)
{
	char *d = dst;
	for (; n && *src; n--)
		*d++ = *src++;
	for (; n; n--)
		*d++ = '\0';
	return dst;
}

char *strcat(char *dst, const char *src)
{
	strcpy(dst + strlen(dst), src);
	return dst;
}

// Appends at most n characters of src and always terminates.
char *strncat(char *dst, const char *src, size_t n)
{
	char *d = dst + strlen(dst);
	for (; n && *src; n--)
		*d++ = *src++;
	*d = '\0';
	return dst;
}

// The result is the difference of the first differing lower-cased
// characters.
int strcasecmp(const char *a, const char *b)
{
	int x, y;
	do {
		x = tolower(*a++);
		y = tolower(*b++);
	} while (x == y && x);
	return x - y;
}

int strncasecmp(const char *a, const char *b, size_t n)
{
	for (; n; n--) {
		int x = tolower(*a++), y = tolower(*b++);
		if (x != y || !x)
			return x - y;
	}
	return 0;
}

char *strchrnul(const char *s, int c)
{
	while (*s && *s != (char)c)
		s++;
	return (char *)s;
}

char *strnchr(const char *s, size_t n, int c)
{
	for (; n && *s; n--, s++)
		if (*s == (char)c)
			return (char *)s;
	return nullptr;
}

size_t strspn(const char *s, const char *accept)
{
	const char *p = s;
	while (*p && strchr(accept, *p))
		p++;
	return p - s;
}

size_t strcspn(const char *s, const char *reject)
{
	const char *p = s;
	while (*p && !strchr(reject, *p))
		p++;
	return p - s;
}

char *strpbrk(const char *s, const char *accept)
{
	for (; *s; s++)
		if (strchr(accept, *s))
			return (char *)s;
	return nullptr;
}

// Returns the token at *s and moves *s past the delimiter that ends it (to
// null after the last token).
char *strsep(char **s, const char *delim)
{
	char *start = *s;
	if (!start)
		return nullptr;
	char *end = start + strcspn(start, delim);
	if (*end) {
		*end = '\0';
		*s = end + 1;
	} else {
		*s = nullptr;
	}
	return start;
}

char *strstr(const char *haystack, const char *needle)
{
	size_t n = strlen(needle);
	if (!n)
		return (char *)haystack;
	for (; *haystack; haystack++)
		if (*haystack == *needle && !strncmp(haystack, needle, n))
			return (char *)haystack;
	return nullptr;
}

// Like strstr, but the needle must lie inside the first len bytes of the
// haystack.
char *strnstr(const char *haystack, const char *needle, size_t len)
{
	size_t n = strlen(needle);
	if (!n)
		return (char *)haystack;
	for (; len >= n && *haystack; len--, haystack++)
		if (!memcmp(haystack, needle, n))
			return (char *)haystack;
	return nullptr;
}

// The first byte equal to c, or the address just past the area.
void *memscan(void *addr, int c, size_t size)
{
	u8 *p = (u8 *)addr;
	for (; size; size--, p++)
		if (*p == (u8)c)
			break;
	return p;
}

void *memset16(u16 *s, u16 v, size_t count)
{
	for (u16 *p = s; count; count--)
		*p++ = v;
	return s;
}

void *memset32(u32 *s, u32 v, size_t count)
{
	for (u32 *p = s; count; count--)
		*p++ = v;
	return s;
}

void *memset64(u64 *s, u64 v, size_t count)
{
	for (u64 *p = s; count; count--)
		*p++ = v;
	return s;
}

void memzero_explicit(void *s, size_t count)
{
	memset(s, 0, count);
	// The compiler must assume the zeroed memory is read here.
	__asm__ __volatile__("" : : "r"(s) : "memory");
}

} // extern "C"
