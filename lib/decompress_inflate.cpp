// gzip: a member header of 10 bytes (and an optional file name) read here,
// then the raw deflate stream inflated by zlib. The 8-byte trailer (CRC-32
// and size) is counted in the position but not checked.
#include <zorva/decompress.h>
#include <zorva/fplib.h>
#include <zorva/init.h>
#include <stdlib.h>
#include <zlib.h>
#include "decompress_buffer.h"

namespace {

constexpr long kOutChunk = 32768;
constexpr long kInChunk = 16384;
constexpr int kHeaderSize = 10;
constexpr unsigned char kFlagName = 0x08;

// The z_stream and zlib's state, released on every exit.
struct inflate_stream {
	z_stream *strm = nullptr;
	bool ready = false;
	~inflate_stream()
	{
		if (ready)
			fplib_call([&] { return inflateEnd(strm); });
		free(strm);
	}
};

} // namespace

extern "C" int __init gunzip(unsigned char *inbuf, long len, long (*fill)(void *, unsigned long),
                             long (*flush)(void *, unsigned long), unsigned char *outbuf,
                             long *posp, void (*error)(const char *x))
{
	decompress_buffer out_owned, in_owned;
	unsigned char *out = outbuf;
	// Without flush the caller's buffer has no stated end.
	uInt out_room = 0xffffffffu;
	if (flush) {
		out = out_owned.alloc(kOutChunk);
		if (!out) {
			error("Out of memory while allocating output buffer");
			return -1;
		}
		out_room = kOutChunk;
	}
	unsigned char *in = inbuf;
	if (!in) {
		in = in_owned.alloc(kInChunk);
		if (!in) {
			error("Out of memory while allocating input buffer");
			return -1;
		}
	}
	inflate_stream zs;
	zs.strm = (z_stream *)calloc(1, sizeof(z_stream));
	if (!zs.strm) {
		error("Out of memory while allocating z_stream");
		return -1;
	}
	z_stream *strm = zs.strm;
	if (fplib_call([&] { return inflateInit2(strm, -MAX_WBITS); }) != Z_OK) {
		error("Out of memory while allocating workspace");
		return -1;
	}
	zs.ready = true;

	if (!fill)
		fill = decompress_no_fill;
	if (len == 0)
		len = fill(in, kInChunk);
	if (len < kHeaderSize || in[0] != 0x1f || in[1] != 0x8b || in[2] != 0x08) {
		if (posp)
			*posp = 0;
		error("Not a gzip file");
		return -1;
	}
	strm->next_in = in + kHeaderSize;
	strm->avail_in = (uInt)(len - kHeaderSize);
	long header = kHeaderSize;
	if (in[3] & kFlagName) {
		// The NUL-terminated file name must end inside what was read.
		do {
			if (strm->avail_in == 0) {
				error("header error");
				return -1;
			}
			strm->avail_in--;
			header++;
		} while (*strm->next_in++);
	}
	strm->next_out = out;
	strm->avail_out = out_room;

	int rc = Z_OK;
	while (rc == Z_OK) {
		if (strm->avail_in == 0) {
			long got = fill(in, kInChunk);
			if (got < 0) {
				error("read error");
				rc = -1;
				break;
			}
			strm->next_in = in;
			strm->avail_in = (uInt)got;
		}
		rc = fplib_call([&] { return inflate(strm, Z_NO_FLUSH); });
		if (flush && strm->next_out > out) {
			long produced = strm->next_out - out;
			if (flush(out, (unsigned long)produced) != produced) {
				error("write error");
				rc = -1;
				break;
			}
			strm->next_out = out;
			strm->avail_out = out_room;
		}
		if (rc == Z_STREAM_END) {
			rc = 0;
			break;
		}
		if (rc != Z_OK) {
			error("uncompression error");
			rc = -1;
		}
	}
	if (posp)
		*posp = header + (long)strm->total_in + 8;
	return rc;
}
