// LZO: lzop files. The header (magic, versions, flags, mode, times, file
// name, checksum) is read here; each block is {uncompressed length,
// compressed length, checksum of the uncompressed data, data}, stored
// unchanged when both lengths are equal and otherwise decoded by liblzo2's
// safe LZO1X decoder. Checksums are skipped, not verified.
#include <zorva/decompress.h>
#include <zorva/fplib.h>
#include <zorva/init.h>
#include <zorva/string.h>
#include <lzo/lzo1x.h>
#include "decompress_buffer.h"
#include "decompress_source.h"

namespace {

constexpr long kBlockSize = 256 * 1024;
// The largest compressed form of a block LZO1X can produce.
constexpr long kBlockWorstCase = kBlockSize + kBlockSize / 16 + 64 + 3;
constexpr long kHeaderMin = 9 + 7 + 4 + 8 + 1 + 4;
constexpr long kHeaderMax = 9 + 7 + 1 + 8 + 8 + 4 + 1 + 255 + 4;
constexpr u32 kFlagFilter = 0x800;
constexpr unsigned char kMagic[9] = {0x89, 'L', 'Z', 'O', 0x00, 0x0d, 0x0a, 0x1a, 0x0a};

static_assert(kBlockWorstCase == 278595 && kHeaderMax == 297);

// The header's length, or 0 when the n bytes at p do not start with one.
long header_length(const unsigned char *p, long n)
{
	if (n < kHeaderMin || memcmp(p, kMagic, sizeof(kMagic)))
		return 0;
	const unsigned char *q = p + sizeof(kMagic), *end = p + n;
	unsigned int version = (unsigned int)q[0] << 8 | q[1];
	// Version, library version, version needed to extract, method.
	q += 7;
	if (version >= 0x0940)
		q++; // level
	if (end - q < 4)
		return 0;
	q += get_be32(q) & kFlagFilter ? 8 : 4;
	// Mode and modification time (two words from 0x0940), the name length.
	long fixed = 8 + (version >= 0x0940 ? 4 : 0);
	if (end - q < fixed + 1)
		return 0;
	q += fixed;
	long name = *q++;
	if (end - q < name + 4)
		return 0;
	q += name + 4;
	return q - p;
}

} // namespace

extern "C" int __init unlzo(unsigned char *inbuf, long len, long (*fill)(void *, unsigned long),
                            long (*flush)(void *, unsigned long), unsigned char *outbuf,
                            long *posp, void (*error)(const char *x))
{
	decompress_buffer out_owned, in_owned;
	unsigned char *out = outbuf;
	if (!out) {
		if (!flush) {
			error("NULL output pointer and no flush function provided");
			return -1;
		}
		out = out_owned.alloc(kBlockSize);
		if (!out) {
			error("Could not allocate output buffer");
			return -1;
		}
	}
	if (inbuf && fill) {
		error("Both input pointer and fill function provided, don't know what to do");
		return -1;
	}
	if (!inbuf && !fill) {
		error("NULL input pointer and missing fill function");
		return -1;
	}
	unsigned char *in = inbuf;
	if (!in) {
		in = in_owned.alloc(kBlockWorstCase);
		if (!in) {
			error("Could not allocate input buffer");
			return -1;
		}
	}
	decompress_source src(in, inbuf ? len : kBlockWorstCase, fill, inbuf ? len : 0);
	if (posp)
		*posp = 0;

	// The header is at most 297 bytes; a short file may hold less.
	src.need(kHeaderMax);
	long header = header_length(src.p, src.have);
	if (!header) {
		error("invalid header");
		return -1;
	}
	src.take(header);
	if (posp)
		*posp = header;

	for (;;) {
		if (!src.need(4)) {
			error("file corrupted");
			return -1;
		}
		u32 out_len = get_be32(src.p);
		src.take(4);
		if (out_len == 0) {
			if (posp)
				*posp += 4;
			return 0;
		}
		if (out_len > kBlockSize) {
			error("dest len longer than block size");
			return -1;
		}
		// The compressed length, then the checksum, which is skipped.
		if (!src.need(8)) {
			error("file corrupted");
			return -1;
		}
		u32 in_len = get_be32(src.p);
		src.take(8);
		if (in_len == 0 || in_len > out_len || !src.need(in_len)) {
			error("file corrupted");
			return -1;
		}
		if (in_len == out_len) {
			memcpy(out, src.p, in_len);
		} else {
			lzo_uint produced = out_len;
			const unsigned char *data = src.p;
			int r = fplib_call([&] {
				return lzo1x_decompress_safe(data, in_len, out, &produced, nullptr);
			});
			if (r != LZO_E_OK || produced != out_len) {
				error("Compressed data violation");
				return -1;
			}
		}
		if (flush) {
			if (flush(out, out_len) != (long)out_len)
				return -1;
		} else {
			out += out_len;
		}
		if (posp)
			*posp += in_len + 12;
		src.take(in_len);
	}
}
