// Instructions per output byte of gzip, xz and lz4 decompression of the
// same archive of about 4 MiB (made on the host, read through semihosting
// from "decompress_dir="): one whole-buffer call per window, after a
// warm-up call of each. The runner divides by the archive's size.
#include "../ktest.h"
#include "../host_file.h"
#include "bench.h"
#include <zorva/decompress.h>
#include <zorva/string.h>
#include <zorva/vmalloc.h>

namespace {

void ignore_error(const char *) {}

} // namespace

static void decompress_per_byte(struct ktest *t)
{
	char dir[200];
	KT_EXPECT(t, ktest_cmdline_value("decompress_dir", dir, sizeof(dir)) != nullptr);
	size_t size = 0;
	unsigned char *expect = (unsigned char *)host_file_read(dir, "sample.cpio", &size, 0);
	unsigned char *out = (unsigned char *)vmalloc(size);
	KT_EXPECT(t, expect && out);
	struct {
		const char *file;
		decompress_fn fn;
	} formats[] = {{"sample.cpio.gz", gunzip}, {"sample.cpio.xz", unxz}, {"sample.cpio.lz4", unlz4}};
	for (auto &f : formats) {
		size_t in_size = 0;
		unsigned char *in = (unsigned char *)host_file_read(dir, f.file, &in_size, 0);
		KT_EXPECT(t, in != nullptr);
		if (!in || !out || !expect)
			break;
		KT_EXPECT_EQ(t, f.fn(in, (long)in_size, nullptr, nullptr, out, nullptr, ignore_error), 0);
		BENCH_WINDOW_START();
		int rc = f.fn(in, (long)in_size, nullptr, nullptr, out, nullptr, ignore_error);
		BENCH_WINDOW_STOP();
		KT_EXPECT_EQ(t, rc, 0);
		KT_EXPECT_MEMEQ(t, out, expect, size);
		vfree(in);
	}
	vfree(out);
	vfree(expect);
}

KTEST_SUITE(bench_decompress, "bench.decompress",
	KTEST_CASE(decompress_per_byte));
