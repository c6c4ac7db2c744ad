// bzip2: the stream decoded by libbz2, which checks the header, every
// block's CRC and the combined CRC. Results: 0; -2 not bzip2 data; -3 the
// input ended early; -4 the output was not consumed by flush; -6 no
// memory; -1 a data or CRC error (libbz2 does not tell them apart, so
// both are reported as an integrity error).
#include <zorva/decompress.h>
#include <zorva/fplib.h>
#include <zorva/init.h>
#include <bzlib.h>
#include "decompress_buffer.h"

namespace {

constexpr long kBufSize = 4096;

enum : int {
	BUNZIP_OK = 0,
	BUNZIP_DATA_INTEGRITY = -1,
	BUNZIP_NOT_BZIP2 = -2,
	BUNZIP_INPUT_EOF = -3,
	BUNZIP_OUTPUT_EOF = -4,
	BUNZIP_NO_MEMORY = -6,
};

struct bz_decoder {
	bz_stream strm = {};
	bool ready = false;
	~bz_decoder()
	{
		if (ready)
			fplib_call([&] { return BZ2_bzDecompressEnd(&strm); });
	}
};

u64 total_in(const bz_stream &s) { return ((u64)s.total_in_hi32 << 32) | s.total_in_lo32; }

} // namespace

extern "C" int __init bunzip2(unsigned char *inbuf, long len, long (*fill)(void *, unsigned long),
                              long (*flush)(void *, unsigned long), unsigned char *outbuf,
                              long *posp, void (*error)(const char *x))
{
	decompress_buffer out_owned, in_owned;
	unsigned char *out = outbuf;
	if (flush)
		out = out_owned.alloc(kBufSize);
	if (!out) {
		error("Could not allocate output buffer");
		return BUNZIP_NO_MEMORY;
	}
	unsigned char *in = inbuf;
	if (!in) {
		in = in_owned.alloc(kBufSize);
		if (!in) {
			error("Could not allocate input buffer");
			return BUNZIP_NO_MEMORY;
		}
		len = 0;
	}
	bz_decoder bz;
	if (fplib_call([&] { return BZ2_bzDecompressInit(&bz.strm, 0, 0); }) != BZ_OK)
		return BUNZIP_NO_MEMORY;
	bz.ready = true;
	bz_stream *strm = &bz.strm;
	strm->next_in = (char *)in;
	strm->avail_in = (unsigned int)(len > 0 ? len : 0);
	strm->next_out = (char *)out;
	strm->avail_out = flush ? (unsigned int)kBufSize : 0xffffffffu;

	bool input_ended = !fill;
	int result;
	for (;;) {
		if (strm->avail_in == 0 && !input_ended) {
			long got = fill(in, kBufSize);
			if (got <= 0)
				input_ended = true;
			else {
				strm->next_in = (char *)in;
				strm->avail_in = (unsigned int)got;
			}
		}
		unsigned int in_before = strm->avail_in, out_before = strm->avail_out;
		int rc = fplib_call([&] { return BZ2_bzDecompress(strm); });
		bool progress = strm->avail_in != in_before || strm->avail_out != out_before;
		if (flush && strm->next_out != (char *)out) {
			long produced = strm->next_out - (char *)out;
			if (flush(out, (unsigned long)produced) != produced) {
				result = BUNZIP_OUTPUT_EOF;
				break;
			}
			strm->next_out = (char *)out;
			strm->avail_out = (unsigned int)kBufSize;
		}
		if (rc == BZ_STREAM_END) {
			result = BUNZIP_OK;
			break;
		}
		if (rc == BZ_DATA_ERROR_MAGIC) {
			result = BUNZIP_NOT_BZIP2;
			break;
		}
		if (rc == BZ_MEM_ERROR) {
			result = BUNZIP_NO_MEMORY;
			break;
		}
		if (rc != BZ_OK) {
			result = BUNZIP_DATA_INTEGRITY;
			break;
		}
		if (!progress && strm->avail_in == 0 && input_ended) {
			result = BUNZIP_INPUT_EOF;
			break;
		}
	}
	if (result == BUNZIP_DATA_INTEGRITY)
		error("Data integrity error when decompressing.");
	else if (result == BUNZIP_INPUT_EOF || result == BUNZIP_OUTPUT_EOF)
		error("Compressed file ends unexpectedly");
	if (posp)
		*posp = (long)total_in(*strm);
	return result;
}
