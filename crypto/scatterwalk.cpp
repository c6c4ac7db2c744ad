// Scatter walks: copying between flat buffers and scatter-gather lists one
// page-bounded run at a time, fast-forwarding a list to an offset, and
// copying between two lists.
#include <zorva/crypto/scatterwalk.h>
#include <zorva/string.h>

namespace {

void memcpy_dir(void *buf, void *sgdata, size_t nbytes, int out)
{
	if (out)
		memcpy(sgdata, buf, nbytes);
	else
		memcpy(buf, sgdata, nbytes);
}

} // namespace

extern "C" void scatterwalk_copychunks(void *buf, struct scatter_walk *walk, size_t nbytes, int out)
{
	u8 *p = (u8 *)buf;

	for (;;) {
		unsigned int len = scatterwalk_pagelen(walk);
		if (len > nbytes)
			len = (unsigned int)nbytes;

		// out 2 only skips.
		if (out != 2)
			memcpy_dir(p, scatterwalk_map(walk), len, out);
		scatterwalk_advance(walk, len);

		if (nbytes == len)
			break;
		p += len;
		nbytes -= len;
		scatterwalk_pagedone(walk, out & 1, 1);
	}
}

extern "C" struct scatterlist *scatterwalk_ffwd(struct scatterlist dst[2], struct scatterlist *src, unsigned int len)
{
	for (;;) {
		if (!len)
			return src;
		if (src->length > len)
			break;
		len -= src->length;
		src = sg_next(src);
	}

	sg_init_table(dst, 2);
	sg_set_page(dst, sg_page(src), src->length - len, src->offset + len);
	scatterwalk_crypto_chain(dst, sg_next(src), 2);
	return dst;
}

extern "C" void scatterwalk_map_and_copy(void *buf, struct scatterlist *sg, unsigned int start, unsigned int nbytes,
                                         int out)
{
	struct scatterlist tmp[2];
	struct scatter_walk walk;

	if (!nbytes)
		return;

	sg = scatterwalk_ffwd(tmp, sg, start);
	scatterwalk_start(&walk, sg);
	scatterwalk_copychunks(buf, &walk, nbytes, out);
	scatterwalk_done(&walk, out, 0);
}

extern "C" void memcpy_sglist(struct scatterlist *dst, struct scatterlist *src, unsigned int nbytes)
{
	struct scatter_walk in, out;

	if (!nbytes)
		return;

	scatterwalk_start(&in, src);
	scatterwalk_start(&out, dst);
	for (;;) {
		unsigned int len = scatterwalk_clamp(&out, scatterwalk_clamp(&in, nbytes));
		void *from = scatterwalk_map(&in);
		void *to = scatterwalk_map(&out);

		// An in-place run needs no copy.
		if (from != to)
			memcpy(to, from, len);
		scatterwalk_advance(&in, len);
		scatterwalk_advance(&out, len);
		nbytes -= len;
		scatterwalk_done(&in, 0, nbytes != 0);
		scatterwalk_done(&out, 1, nbytes != 0);
		if (!nbytes)
			break;
	}
}
