// Small primitives every algorithm uses: comparison in constant time, XOR of
// buffers and the increment of a big-endian counter, each a word at a time.
#include <zorva/crypto.h>
#include <zorva/crypto/algapi.h>

extern "C" unsigned long __crypto_memneq(const void *a, const void *b, size_t size)
{
	const u8 *pa = (const u8 *)a, *pb = (const u8 *)b;
	unsigned long neq = 0;

	// The time taken depends only on `size`: every byte is looked at and
	// nothing branches on the data.
	if (size == 16)
		return (crypto_load_le64(pa) ^ crypto_load_le64(pb)) | (crypto_load_le64(pa + 8) ^ crypto_load_le64(pb + 8));

	while (size >= 8) {
		neq |= crypto_load_le64(pa) ^ crypto_load_le64(pb);
		asm volatile("" : "+r"(neq));
		pa += 8;
		pb += 8;
		size -= 8;
	}
	while (size > 0) {
		neq |= *pa ^ *pb;
		asm volatile("" : "+r"(neq));
		pa++;
		pb++;
		size--;
	}
	return neq;
}

extern "C" void __crypto_xor(u8 *dst, const u8 *src1, const u8 *src2, unsigned int len)
{
	while (len >= 8) {
		crypto_store_le64(dst, crypto_load_le64(src1) ^ crypto_load_le64(src2));
		dst += 8;
		src1 += 8;
		src2 += 8;
		len -= 8;
	}
	if (len >= 4) {
		crypto_store_le32(dst, crypto_load_le32(src1) ^ crypto_load_le32(src2));
		dst += 4;
		src1 += 4;
		src2 += 4;
		len -= 4;
	}
	if (len >= 2) {
		u16 a, b;
		__builtin_memcpy(&a, src1, 2);
		__builtin_memcpy(&b, src2, 2);
		a ^= b;
		__builtin_memcpy(dst, &a, 2);
		dst += 2;
		src1 += 2;
		src2 += 2;
		len -= 2;
	}
	if (len)
		*dst = *src1 ^ *src2;
}

extern "C" void crypto_inc(u8 *a, unsigned int size)
{
	u8 *b = a + size;

	for (; size >= 4; size -= 4) {
		b -= 4;
		u32 c = crypto_load_be32(b) + 1;
		crypto_store_be32(b, c);
		if (c)
			return;
	}
	while (size--) {
		if (++*--b)
			return;
	}
}
