// LZ4: legacy frames (the magic 0x184C2102, then chunks of {compressed
// length, data}, each decoding to at most 8 MiB) decoded chunk by chunk by
// liblz4's safe decoder. A magic between chunks starts another frame and
// is skipped.
//
// The safe decoder never writes past the capacity it is given, but within
// it may write a few bytes past the end of what it decodes. The caller's
// output buffer has no stated end, so every chunk is decoded into the
// 8 MiB chunk buffer and only what it decoded is copied out (or flushed).
#include <zorva/decompress.h>
#include <zorva/fplib.h>
#include <zorva/init.h>
#include <lz4.h>
#include "decompress_buffer.h"
#include "decompress_source.h"

namespace {

constexpr long kChunkSize = 8 << 20;
// The largest compressed form of a chunk.
constexpr long kChunkWorstCase = kChunkSize + kChunkSize / 255 + 16;
constexpr u32 kLegacyMagic = 0x184c2102;

static_assert(kChunkWorstCase == 8421520);

} // namespace

extern "C" int __init unlz4(unsigned char *inbuf, long len, long (*fill)(void *, unsigned long),
                            long (*flush)(void *, unsigned long), unsigned char *outbuf,
                            long *posp, void (*error)(const char *x))
{
	decompress_buffer chunk_owned, in_owned;
	if (!outbuf && !flush) {
		error("NULL output pointer and no flush function provided");
		return -1;
	}
	if (inbuf && fill) {
		error("Both input pointer and fill function provided,");
		return -1;
	}
	if (!inbuf && !fill) {
		error("NULL input pointer and missing fill function");
		return -1;
	}
	unsigned char *chunk_out = chunk_owned.alloc(kChunkSize);
	if (!chunk_out) {
		error("Could not allocate output buffer");
		return -1;
	}
	unsigned char *out = outbuf;
	unsigned char *in = inbuf;
	if (!in) {
		in = in_owned.alloc(kChunkWorstCase);
		if (!in) {
			error("Could not allocate input buffer");
			return -1;
		}
	}
	decompress_source src(in, inbuf ? len : kChunkWorstCase, fill, inbuf ? len : 0);
	long pos = 0;
	auto report_pos = [&] {
		if (posp)
			*posp = pos;
	};

	if (!src.need(4) || get_le32(src.p) != kLegacyMagic) {
		error("invalid header");
		report_pos();
		return -1;
	}
	src.take(4);
	pos += 4;

	for (;;) {
		// The stream ends cleanly only where a chunk would start.
		if (!src.need(1)) {
			report_pos();
			return 0;
		}
		if (!src.need(4)) {
			error("data corrupted");
			report_pos();
			return -1;
		}
		u32 chunk = get_le32(src.p);
		src.take(4);
		pos += 4;
		if (chunk == kLegacyMagic)
			continue;
		if (fill && chunk > (u32)kChunkWorstCase) {
			error("chunk length is longer than allocated");
			report_pos();
			return -1;
		}
		if (!src.need(chunk)) {
			error("data corrupted");
			report_pos();
			return -1;
		}
		const char *data = (const char *)src.p;
		int produced = fplib_call([&] {
			return LZ4_decompress_safe(data, (char *)chunk_out, (int)chunk, (int)kChunkSize);
		});
		if (produced < 0) {
			error("Decoding failed");
			report_pos();
			return -1;
		}
		if (flush) {
			if (flush(chunk_out, (unsigned long)produced) != produced) {
				report_pos();
				return -1;
			}
		} else {
			memcpy(out, chunk_out, (size_t)produced);
			out += produced;
		}
		src.take(chunk);
		pos += chunk;
	}
}
