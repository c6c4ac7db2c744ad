// The Internet checksum: a ones'-complement sum of 16-bit words. It is summed
// here over aligned 32-bit words with the carries counted separately and
// added back, which gives the same folded result; only the ends of the
// buffer need 8- and 16-bit steps.
#include <zorva/checksum.h>
#include <zorva/string.h>
#include <zorva/uaccess.h>
#include <zorva/errno.h>

namespace {

inline u32 from32to16(u32 x)
{
	// Two folds: the first may carry into bit 16, the second absorbs it.
	x = (x & 0xffff) + (x >> 16);
	x = (x & 0xffff) + (x >> 16);
	return x;
}

inline u16 load16(const u8 *p)
{
	u16 v;
	memcpy(&v, p, sizeof(v));
	return v;
}

inline u32 load32(const u8 *p)
{
	u32 v;
	memcpy(&v, p, sizeof(v));
	return v;
}

// The folded 16-bit sum of the buffer. A buffer that starts at an odd address
// is summed one byte out of phase, which swaps the bytes of every word; the
// result is swapped back at the end.
u32 do_csum(const u8 *buff, int len)
{
	u32 result = 0;

	if (len <= 0)
		return 0;
	bool odd = (unsigned long)buff & 1;
	if (odd) {
		result = (u32)*buff << 8; // little-endian: the high byte of its word
		len--;
		buff++;
	}
	if (len >= 2) {
		if ((unsigned long)buff & 2) {
			result += load16(buff);
			len -= 2;
			buff += 2;
		}
		if (len >= 4) {
			const u8 *end = buff + ((unsigned int)len & ~3u);
			u32 carry = 0;
			do {
				u32 w = load32(buff);
				buff += 4;
				result += carry;
				result += w;
				carry = (w > result);
			} while (buff < end);
			result += carry;
			result = (result & 0xffff) + (result >> 16);
		}
		if (len & 2) {
			result += load16(buff);
			buff += 2;
		}
	}
	if (len & 1)
		result += *buff; // little-endian: the low byte of its word
	result = from32to16(result);
	if (odd)
		result = ((result >> 8) & 0xff) | ((result & 0xff) << 8);
	return result;
}

} // namespace

extern "C" {

__wsum csum_partial(const void *buff, int len, __wsum wsum)
{
	u32 sum = wsum;
	u32 result = do_csum((const u8 *)buff, len);

	result += sum;
	if (sum > result)
		result += 1;
	return result;
}

__sum16 ip_compute_csum(const void *buff, int len)
{
	return (__sum16)~do_csum((const u8 *)buff, len);
}

__wsum csum_tcpudp_nofold(__be32 saddr, __be32 daddr, u32 len, u8 proto, __wsum sum)
{
	u64 s = sum;

	s += saddr;
	s += daddr;
	// The protocol and length are big-endian 16-bit fields of the
	// pseudo-header; on this little-endian machine that is a shift by 8.
	s += (u32)((proto + len) << 8);
	s = (s & 0xffffffff) + (s >> 32);
	s = (s & 0xffffffff) + (s >> 32);
	return (__wsum)s;
}

__wsum csum_partial_copy(const void *src, void *dst, int len, __wsum sum)
{
	memcpy(dst, src, len);
	return csum_partial(dst, len, sum);
}

__wsum csum_partial_copy_from_user(const void *src, void *dst, int len, __wsum sum, int *errp)
{
	unsigned long missing = copy_from_user(dst, src, len);

	if (missing) {
		memset((u8 *)dst + len - missing, 0, missing);
		*errp = -EFAULT;
	} else {
		*errp = 0;
	}
	return csum_partial(dst, len, sum);
}

}
