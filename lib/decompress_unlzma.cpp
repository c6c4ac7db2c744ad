// LZMA: the classic file format (a 13-byte header: properties byte,
// dictionary size, uncompressed size; then the range-coded stream),
// checked here and decoded by liblzma's LZMA_Alone decoder.
#include <zorva/decompress.h>
#include <zorva/init.h>
#include <zorva/kernel.h>
#include <zorva/string.h>
#include "decompress_buffer.h"
#include "decompress_liblzma.h"

namespace {

constexpr long kInChunk = 65536;
constexpr int kHeaderSize = 13;
constexpr unsigned kMaxProperties = 9 * 5 * 5 - 1;
constexpr u64 kSizeUnknown = ~0ULL;

u64 le_bytes(const unsigned char *p, int n)
{
	u64 v = 0;
	for (int i = n - 1; i >= 0; i--)
		v = v << 8 | p[i];
	return v;
}

} // namespace

extern "C" int __init unlzma(unsigned char *inbuf, long len, long (*fill)(void *, unsigned long),
                             long (*flush)(void *, unsigned long), unsigned char *outbuf,
                             long *posp, void (*error)(const char *x))
{
	decompress_buffer in_owned, out_owned;
	unsigned char *in = inbuf;
	long cap = len;
	if (!in) {
		in = in_owned.alloc(kInChunk);
		if (!in) {
			error("Could not allocate input buffer");
			return -1;
		}
		cap = kInChunk;
		if (!fill)
			fill = decompress_no_fill;
	}
	// With a buffer of the caller's, its len bytes come first (and fill,
	// if given too, refills it).
	decompress_input input(in, cap, fill);
	if (inbuf) {
		input.next = in;
		input.avail = len > 0 ? len : 0;
	}

	unsigned char header[kHeaderSize];
	for (int got = 0; got < kHeaderSize;) {
		if (input.avail == 0 && !input.refill()) {
			error("unexpected EOF");
			return -1;
		}
		long take = min_t(long, kHeaderSize - got, input.avail);
		memcpy(header + got, input.next, (size_t)take);
		input.next += take;
		input.avail -= take;
		got += (int)take;
	}
	if (header[0] > kMaxProperties) {
		error("bad header");
		return -1;
	}
	u64 dict_size = le_bytes(header + 1, 4);
	if (dict_size == 0)
		dict_size = 1;
	u64 out_size = le_bytes(header + 5, 8);

	unsigned char *out = outbuf;
	size_t out_room;
	if (flush) {
		out_room = (size_t)max(min(out_size, dict_size), (u64)1);
		out = out_owned.alloc(out_room);
		if (!out) {
			error("Could not allocate output buffer");
			return -1;
		}
	} else {
		// The caller's buffer holds the stated size (or, without one,
		// whatever the stream decodes to).
		out_room = out_size == kSizeUnknown ? ~(size_t)0 - (size_t)out : (size_t)out_size;
	}

	liblzma_stream ls;
	lzma_stream *strm = &ls.strm;
	if (fplib_call([&] { return lzma_alone_decoder(strm, UINT64_MAX); }) != LZMA_OK) {
		error("Could not allocate output buffer");
		return -1;
	}
	// The header goes to the decoder first; it yields no output.
	strm->next_in = header;
	strm->avail_in = kHeaderSize;
	strm->next_out = out;
	strm->avail_out = out_room;
	lzma_ret ret = fplib_call([&] { return lzma_code(strm, LZMA_RUN); });
	if (ret != LZMA_OK || strm->avail_in) {
		error(ret == LZMA_MEM_ERROR ? "Could not allocate output buffer" : "bad header");
		return -1;
	}

	liblzma_result r = liblzma_run(strm, input, out, out_room, flush);
	if (posp)
		*posp = (long)strm->total_in;
	switch (r.end) {
	case liblzma_end::done:
		return 0;
	case liblzma_end::input_ended:
		error("unexpected EOF");
		return -1;
	case liblzma_end::output_refused:
		return -1;
	case liblzma_end::library_error:
		error(r.ret == LZMA_MEM_ERROR ? "Could not allocate output buffer" : "LZMA data is corrupt");
		return -1;
	}
	return -1;
}
