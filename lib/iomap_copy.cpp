// Word-wise copies to and from device register windows, and the check for a
// signature at the start of a window (option ROMs and the like).
#include <zorva/io.h>
#include <asm/io.h>

extern "C" {

void __iowrite32_copy(void *to, const void *from, size_t count)
{
	volatile u32 *dst = (volatile u32 *)to;
	const u32 *src = (const u32 *)from;
	for (size_t i = 0; i < count; i++)
		__raw_writel(src[i], dst + i);
}

void __ioread32_copy(void *to, const void *from, size_t count)
{
	u32 *dst = (u32 *)to;
	const volatile u32 *src = (const volatile u32 *)from;
	for (size_t i = 0; i < count; i++)
		dst[i] = __raw_readl(src + i);
}

void __iowrite64_copy(void *to, const void *from, size_t count)
{
	volatile u64 *dst = (volatile u64 *)to;
	const u64 *src = (const u64 *)from;
	for (size_t i = 0; i < count; i++)
		__raw_writeq(src[i], dst + i);
}

int check_signature(const volatile void *io_addr, const unsigned char *signature, int length)
{
	const volatile u8 *p = (const volatile u8 *)io_addr;
	for (int i = 0; i < length; i++)
		if (readb(p + i) != signature[i])
			return 0;
	return 1;
}

}
