// The host zlib's CRC-32, behind a name of its own: zlib.h and the kernel's
// CRC header both declare crc32 and cannot share a file.
#include <zlib.h>
#include "crc_zlib_ref.h"

unsigned long zlib_crc32(unsigned long crc, const void *buf, size_t len)
{
	return crc32(crc, (const Bytef *)buf, (uInt)len);
}
