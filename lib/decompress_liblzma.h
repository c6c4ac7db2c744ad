// The decoding loop shared by the LZMA and XZ drivers around liblzma:
// input from a decompress_input, output into one buffer that is either the
// caller's (no flush) or a window handed to flush whenever it fills and at
// the end. Every liblzma call runs as kernel-mode FP/SIMD use.
#pragma once

#include <zorva/fplib.h>
#include <lzma.h>
#include "decompress_stream.h"

enum class liblzma_end {
	done,           // the stream ended and flush took everything
	input_ended,    // the input ran out (or fill failed) first
	output_refused, // flush did not take what it was given
	library_error,  // liblzma reported `ret`
};

struct liblzma_result {
	liblzma_end end;
	lzma_ret ret;
};

// Starting with strm's input at in.next/in.avail.
inline liblzma_result liblzma_run(lzma_stream *strm, decompress_input &in, unsigned char *out,
                                  size_t out_room, long (*flush)(void *, unsigned long))
{
	strm->next_in = in.next;
	strm->avail_in = (size_t)in.avail;
	strm->next_out = out;
	strm->avail_out = out_room;
	for (;;) {
		if (strm->avail_in == 0 && in.refill()) {
			strm->next_in = in.next;
			strm->avail_in = (size_t)in.avail;
		}
		lzma_action action = in.ended ? LZMA_FINISH : LZMA_RUN;
		size_t in_before = strm->avail_in, out_before = strm->avail_out;
		lzma_ret ret = fplib_call([&] { return lzma_code(strm, action); });
		bool progress = strm->avail_in != in_before || strm->avail_out != out_before;
		long produced = strm->next_out - out;
		if (flush && produced > 0 && (strm->avail_out == 0 || ret == LZMA_STREAM_END)) {
			if (flush(out, (unsigned long)produced) != produced)
				return {liblzma_end::output_refused, ret};
			strm->next_out = out;
			strm->avail_out = out_room;
		}
		if (ret == LZMA_STREAM_END)
			return {liblzma_end::done, ret};
		if (ret == LZMA_BUF_ERROR && in.ended)
			return {liblzma_end::input_ended, ret};
		if (ret != LZMA_OK)
			return {liblzma_end::library_error, ret};
		if (!progress && in.ended && strm->avail_in == 0)
			return {liblzma_end::input_ended, ret};
	}
}

// liblzma's stream record, ended on every exit.
struct liblzma_stream {
	lzma_stream strm = LZMA_STREAM_INIT;
	~liblzma_stream()
	{
		fplib_call([&] {
			lzma_end(&strm);
			return 0;
		});
	}
};
