// XZ: the .xz container decoded by liblzma's stream decoder (integrity
// checks included). Without fill and flush the whole input and output are
// the caller's buffers; otherwise 4096-byte buffers stand in for the ones
// not given.
#include <zorva/decompress.h>
#include <zorva/init.h>
#include "decompress_buffer.h"
#include "decompress_liblzma.h"

namespace {

constexpr long kChunk = 4096;

const char *message_of(lzma_ret ret)
{
	switch (ret) {
	case LZMA_MEM_ERROR:
	case LZMA_MEMLIMIT_ERROR:
		return "XZ decompressor ran out of memory";
	case LZMA_FORMAT_ERROR:
		return "Input is not in the XZ format (wrong magic bytes)";
	case LZMA_OPTIONS_ERROR:
		return "Input was encoded with settings that are not supported by this XZ decoder";
	case LZMA_DATA_ERROR:
	case LZMA_BUF_ERROR:
		return "XZ-compressed data is corrupt";
	default:
		return "Bug in the XZ decompressor";
	}
}

} // namespace

extern "C" int __init unxz(unsigned char *inbuf, long len, long (*fill)(void *, unsigned long),
                           long (*flush)(void *, unsigned long), unsigned char *outbuf,
                           long *posp, void (*error)(const char *x))
{
	decompress_buffer in_owned, out_owned;
	unsigned char *in = inbuf;
	long cap = len;
	if (!in) {
		in = in_owned.alloc(kChunk);
		if (!in) {
			error("XZ decompressor ran out of memory");
			return -1;
		}
		cap = kChunk;
		if (!fill)
			fill = decompress_no_fill;
	}
	decompress_input input(in, cap, fill);
	if (inbuf) {
		input.next = in;
		input.avail = len > 0 ? len : 0;
	}

	unsigned char *out = outbuf;
	size_t out_room = out ? ~(size_t)0 - (size_t)out : 0;
	if (flush) {
		out = out_owned.alloc(kChunk);
		if (!out) {
			error("XZ decompressor ran out of memory");
			return -1;
		}
		out_room = kChunk;
	} else if (!out) {
		error("Bug in the XZ decompressor");
		return -1;
	}

	liblzma_stream ls;
	lzma_stream *strm = &ls.strm;
	lzma_ret ret = fplib_call([&] { return lzma_stream_decoder(strm, UINT64_MAX, 0); });
	if (ret != LZMA_OK) {
		error(message_of(ret));
		return -1;
	}
	liblzma_result r = liblzma_run(strm, input, out, out_room, flush);
	if (posp)
		*posp = (long)strm->total_in;
	switch (r.end) {
	case liblzma_end::done:
		return 0;
	case liblzma_end::input_ended:
	case liblzma_end::output_refused:
		error("XZ-compressed data is corrupt");
		return -1;
	case liblzma_end::library_error:
		error(message_of(r.ret));
		return -1;
	}
	return -1;
}
