// Copies between normal memory and device memory. Device memory takes only
// single accesses of the width given (no combining, no unaligned access),
// so the copies move bytes until both sides are 8-byte aligned, then whole
// 64-bit words, then the remaining bytes.
#include <asm/io.h>

namespace {

inline bool both_aligned(const volatile void *a, const volatile void *b)
{
	return !(((unsigned long)a | (unsigned long)b) & 7);
}

} // namespace

extern "C" {

void __memcpy_fromio(void *to, const volatile void *from, size_t count)
{
	u8 *d = (u8 *)to;
	const volatile u8 *s = (const volatile u8 *)from;
	while (count && !both_aligned(d, s)) {
		*d++ = __raw_readb(s++);
		count--;
	}
	while (count >= 8) {
		*(u64 *)d = __raw_readq(s);
		d += 8, s += 8, count -= 8;
	}
	while (count--)
		*d++ = __raw_readb(s++);
}

void __memcpy_toio(volatile void *to, const void *from, size_t count)
{
	volatile u8 *d = (volatile u8 *)to;
	const u8 *s = (const u8 *)from;
	while (count && !both_aligned(d, s)) {
		__raw_writeb(*s++, d++);
		count--;
	}
	while (count >= 8) {
		__raw_writeq(*(const u64 *)s, d);
		d += 8, s += 8, count -= 8;
	}
	while (count--)
		__raw_writeb(*s++, d++);
}

void __memset_io(volatile void *dst, int c, size_t count)
{
	volatile u8 *d = (volatile u8 *)dst;
	u64 pattern = (u8)c * 0x0101010101010101ULL;
	while (count && ((unsigned long)d & 7)) {
		__raw_writeb((u8)c, d++);
		count--;
	}
	while (count >= 8) {
		__raw_writeq(pattern, d);
		d += 8, count -= 8;
	}
	while (count--)
		__raw_writeb((u8)c, d++);
}

}
