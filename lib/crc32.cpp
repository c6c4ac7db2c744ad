// CRC-32 checksums (placeholder until the library's CRC routines exist).
#include <zorva/crc32.h>
#include <zorva/pending.h>

extern "C" u32 crc32_be(u32 seed, const void *data, size_t len)
{
	TALVEK_PENDING();
	return 0;
}
