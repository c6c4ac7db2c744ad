// The ones'-complement Internet checksum (RFC 1071) over buffers, with the
// copying variants and the TCP/UDP pseudo-header. A partial sum (__wsum) is a
// 32-bit value not yet folded; a finished checksum (__sum16) is 16 bits.
// Buffers are read as the machine's little-endian 16- and 32-bit words.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

typedef u32 __wsum;
typedef u16 __sum16;

__BEGIN_C
// The buffer's sum added to `sum` with end-around carry.
__wsum csum_partial(const void *buff, int len, __wsum sum);
// The ones' complement of the buffer's folded sum.
__sum16 ip_compute_csum(const void *buff, int len);
// Adds the TCP/UDP pseudo-header (addresses, protocol, length) to `sum`.
__wsum csum_tcpudp_nofold(__be32 saddr, __be32 daddr, u32 len, u8 proto, __wsum sum);
// Copies, then sums the destination.
__wsum csum_partial_copy(const void *src, void *dst, int len, __wsum sum);
// Copies from user memory: on a fault the uncopied tail of `dst` is zeroed
// and *errp is -EFAULT (0 otherwise); the sum covers all of `dst` either way.
__wsum csum_partial_copy_from_user(const void *src, void *dst, int len, __wsum sum, int *errp);
__END_C

// Folds a partial sum to 16 bits and inverts it.
static inline __sum16 csum_fold(__wsum csum)
{
	u32 sum = csum;
	sum = (sum & 0xffff) + (sum >> 16);
	sum = (sum & 0xffff) + (sum >> 16);
	return (__sum16)~sum;
}
