// String and memory routines of the kernel library.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#ifdef TALVEK_HOST
// Host unit tests: the C library provides the standard routines.
#include <string.h>
__BEGIN_C
#else
__BEGIN_C
// The basic primitives; the compiler calls memcpy, memmove, memset and memcmp
// on its own for aggregate copies and comparisons.
void *memcpy(void *dst, const void *src, size_t n);
void *memmove(void *dst, const void *src, size_t n);
void *memset(void *s, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);
void *memchr(const void *s, int c, size_t n);
size_t strlen(const char *s);
size_t strnlen(const char *s, size_t max);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, size_t n);
char *strchr(const char *s, int c);
char *strrchr(const char *s, int c);

// The rest of the C library's string routines.
char *strcpy(char *dst, const char *src);
char *strncpy(char *dst, const char *src, size_t n);
char *strcat(char *dst, const char *src);
char *strncat(char *dst, const char *src, size_t n);
int strcasecmp(const char *a, const char *b);
int strncasecmp(const char *a, const char *b, size_t n);
char *strchrnul(const char *s, int c);
char *strstr(const char *haystack, const char *needle);
char *strpbrk(const char *s, const char *accept);
char *strsep(char **s, const char *delim);
size_t strspn(const char *s, const char *accept);
size_t strcspn(const char *s, const char *reject);
#endif

// Routines the C library does not have.
char *strnchr(const char *s, size_t n, int c);
char *strnstr(const char *haystack, const char *needle, size_t len);
void *memscan(void *addr, int c, size_t size);
void *memset16(u16 *s, u16 v, size_t count);
void *memset32(u32 *s, u32 v, size_t count);
void *memset64(u64 *s, u64 v, size_t count);
// Zeroes memory in a way the optimiser may not drop, for secrets that are
// about to go out of scope.
void memzero_explicit(void *s, size_t count);

// Bounded copies. strlcpy and strlcat return the length they tried to create;
// strscpy returns the length copied or -E2BIG when src did not fit, and
// always terminates the destination when size is above 0.
size_t strlcpy(char *dst, const char *src, size_t size);
size_t strlcat(char *dst, const char *src, size_t size);
ssize_t strscpy(char *dst, const char *src, size_t size);

char *skip_spaces(const char *s);
char *strim(char *s);
char *strreplace(char *s, char old_c, char new_c);
// Equal, where one newline at the very end of either string is ignored (the
// way values written to sysfs attributes arrive).
bool sysfs_streq(const char *a, const char *b);
// The index of `string` among the first n entries of `array` (stopping at a
// null entry), or -EINVAL.
int match_string(const char *const *array, size_t n, const char *string);
int __sysfs_match_string(const char *const *array, size_t n, const char *string);
// The first byte that differs from c, or null when all equal it.
void *memchr_inv(const void *start, int c, size_t bytes);

// Called by size-checked string operations that caught an overflow.
__noreturn void fortify_panic(const char *name);

// A freshly allocated copy of s (the allocator's routine).
char *kstrdup(const char *s, gfp_t gfp);
// A copy of s, or s itself when it lies in read-only data; freed with
// kfree_const, which leaves read-only data alone.
const char *kstrdup_const(const char *s, gfp_t gfp);
void kfree_const(const void *x);
// Copies of at most max characters, of len bytes, and of len bytes with a
// NUL added (null for a null s).
char *kstrndup(const char *s, size_t max, gfp_t gfp);
void *kmemdup(const void *src, size_t len, gfp_t gfp);
char *kmemdup_nul(const char *s, size_t len, gfp_t gfp);
// Copies of user memory (GFP_KERNEL): error pointers -ENOMEM, -EFAULT or
// (strndup_user, for a string longer than n) -EINVAL.
void *memdup_user(const void *src, size_t len);
char *memdup_user_nul(const void *src, size_t len);
char *strndup_user(const char *s, long n);
__END_C
