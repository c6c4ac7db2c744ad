// NUL-terminated strings in user memory, read a 64-bit word at a time.
// Reads never go past the task's address limit; a word that faults drops
// the copy to a byte loop at that position, and the length scan reads only
// aligned words (which never cross a page).
#include <zorva/uaccess.h>
#include <zorva/errno.h>
#include <zorva/kernel.h>
#include <zorva/sched.h>

namespace {

constexpr u64 kOnes = 0x0101010101010101ULL;
constexpr u64 kHighs = 0x8080808080808080ULL;

// Flags the zero bytes of w in their high bits; the lowest flag is always
// the first zero byte in memory (bytes above it may be flagged wrongly).
inline u64 zero_bytes(u64 w) { return (w - kOnes) & ~w & kHighs; }
inline unsigned long first_zero(u64 flags) { return (unsigned long)__builtin_ctzll(flags) / 8; }

inline bool read_word(u64 *w, const char __user *src) { return __arch_copy_from_user(w, src, 8) == 0; }

// How far from src the task may read (0: not at all).
inline unsigned long room_below_limit(const char __user *src)
{
	unsigned long limit = current->addr_limit, s = (unsigned long)src;
	return s < limit ? limit - s : 0;
}

} // namespace

extern "C" long strncpy_from_user(char *dst, const char __user *src, long count)
{
	if (count <= 0)
		return 0;
	unsigned long room = room_below_limit(src);
	if (!room)
		return -EFAULT;
	might_fault();
	unsigned long max = min_t(unsigned long, (unsigned long)count, room);
	unsigned long res = 0;
	// Whole words while at least eight bytes remain.
	while (max - res >= 8) {
		u64 w;
		if (!read_word(&w, src + res))
			break;
		memcpy(dst + res, &w, 8);
		if (u64 zeros = zero_bytes(w))
			return (long)(res + first_zero(zeros));
		res += 8;
	}
	for (; res < max; res++) {
		char c;
		if (__arch_copy_from_user(&c, src + res, 1))
			return -EFAULT;
		dst[res] = c;
		if (!c)
			return (long)res;
	}
	// No NUL: all count bytes are copied, unless the limit came first.
	return max == (unsigned long)count ? count : -EFAULT;
}

extern "C" long strnlen_user(const char __user *str, long count)
{
	if (count <= 0)
		return 0;
	unsigned long room = room_below_limit(str);
	if (!room)
		return 0;
	might_fault();
	unsigned long max = min_t(unsigned long, (unsigned long)count, room);
	unsigned long align = (unsigned long)str & 7;
	const char __user *base = str - align;
	max += align;

	u64 w;
	if (!read_word(&w, base))
		return 0;
	// The bytes before the string are not part of it.
	if (align)
		w |= (1ULL << (8 * align)) - 1;
	unsigned long res = 0;
	for (;;) {
		if (u64 zeros = zero_bytes(w))
			return (long)(res + first_zero(zeros) + 1 - align);
		res += 8;
		if (max <= 8)
			break;
		max -= 8;
		if (!read_word(&w, base + res))
			return 0;
	}
	// No NUL within count bytes: count + 1 says the string is longer.
	return res - align >= (unsigned long)count ? count + 1 : 0;
}
