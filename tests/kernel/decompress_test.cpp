// The boot-time decompressors on real archives: a cpio archive of about
// 4 MiB and a small one, compressed on the host by gzip, bzip2, lzma, xz,
// lzop and lz4 -l (tests/kernel/decompress/make-samples.sh) and read here
// through semihosting from the directory named by "decompress_dir=".
// Each is decompressed through the whole-buffer call and through fill and
// flush in small pieces and compared byte for byte; truncated and
// corrupted inputs must fail with their messages without writing past the
// output buffer.
#include "ktest.h"
#include "host_file.h"
#include <zorva/decompress.h>
#include <zorva/string.h>
#include <zorva/vmalloc.h>
#include <zorva/kernel.h>
#include <zorva/sprintf.h>

namespace {

struct format_case {
	const char *ext;
	decompress_fn fn;
	const char *name;
	const char *truncated_whole;  // message for input cut short, whole buffer
	const char *truncated_pieces; // the same through fill
};

const format_case formats[] = {
	{"gz", gunzip, "gzip", "read error", "uncompression error"},
	{"bz2", bunzip2, "bzip2", "Compressed file ends unexpectedly", "Compressed file ends unexpectedly"},
	{"lzma", unlzma, "lzma", "unexpected EOF", "unexpected EOF"},
	{"xz", unxz, "xz", "XZ-compressed data is corrupt", "XZ-compressed data is corrupt"},
	{"lzo", unlzo, "lzo", "file corrupted", "file corrupted"},
	{"lz4", unlz4, "lz4", "data corrupted", "data corrupted"},
};

constexpr size_t kCanary = 256;
constexpr unsigned char kCanaryByte = 0xa5;

char dir[200];
const char *last_error;
int errors;

void record_error(const char *msg)
{
	last_error = msg;
	errors++;
}

// A host file in a buffer that is freed with the object.
struct sample {
	unsigned char *data = nullptr;
	size_t size = 0;
	sample(const char *name, size_t slack = 0)
	{
		data = (unsigned char *)host_file_read(dir, name, &size, slack);
	}
	~sample() { vfree(data); }
};

// An output buffer of exactly `size` bytes followed by a canary.
struct out_buffer {
	unsigned char *data;
	size_t size;
	explicit out_buffer(size_t n) : data((unsigned char *)vmalloc(n + kCanary)), size(n)
	{
		if (data)
			memset(data, 0, n), memset(data + n, kCanaryByte, kCanary);
	}
	~out_buffer() { vfree(data); }
	bool canary_intact() const
	{
		for (size_t i = 0; i < kCanary; i++)
			if (data[size + i] != kCanaryByte)
				return false;
		return true;
	}
};

// fill hands out the compressed data in pieces of `piece` bytes at most;
// flush compares what it gets with the expected output as it goes.
struct stream_state {
	const unsigned char *in;
	size_t in_len, in_pos, piece;
	const unsigned char *expect;
	size_t expect_len, out_pos;
	bool mismatch;
	long flushes;
} st;

long piece_fill(void *buf, unsigned long size)
{
	size_t n = min_t(size_t, min_t(size_t, size, st.piece), st.in_len - st.in_pos);
	memcpy(buf, st.in + st.in_pos, n);
	st.in_pos += n;
	return (long)n;
}

long compare_flush(void *buf, unsigned long size)
{
	st.flushes++;
	if (st.out_pos + size > st.expect_len || memcmp(buf, st.expect + st.out_pos, size))
		st.mismatch = true;
	st.out_pos += size;
	return (long)size;
}

long refusing_flush(void *, unsigned long size) { return (long)size - 1; }

void start_stream(const unsigned char *in, size_t len, size_t piece, const sample &expect)
{
	st = {in, len, 0, piece, expect.data, expect.size, 0, false, 0};
	last_error = nullptr;
	errors = 0;
}

int setup(void)
{
	if (!ktest_cmdline_value("decompress_dir", dir, sizeof(dir))) {
		printk(KERN_ERR "decompress: no decompress_dir= on the command line\n");
		return -1;
	}
	return 0;
}

// Names the format in the log when the checks made while it lives fail.
struct format_scope {
	struct ktest *t;
	const char *ext;
	int before;
	format_scope(struct ktest *test, const char *e) : t(test), ext(e), before(test->failures) {}
	~format_scope()
	{
		if (t->failures != before)
			printk(KERN_ERR "decompress: the failures above are for the .%s input\n", ext);
	}
};

template <class F> void for_each_format(struct ktest *t, F &&f)
{
	for (const format_case &fc : formats) {
		format_scope scope(t, fc.ext);
		f(fc);
	}
}

} // namespace

static void method_from_magic(struct ktest *t)
{
	const char *name = "x";
	unsigned char one[1] = {0x42};
	KT_EXPECT(t, decompress_method(one, 1, &name) == nullptr);
	KT_EXPECT(t, name == nullptr);
	unsigned char bz[2] = {0x42, 0x5a};
	KT_EXPECT(t, decompress_method(bz, 2, &name) == bunzip2);
	KT_EXPECT_STREQ(t, name, "bzip2");
	unsigned char zero[2] = {0, 0};
	name = "x";
	KT_EXPECT(t, decompress_method(zero, 2, &name) == nullptr);
	KT_EXPECT(t, name == nullptr);
	// The old gzip magic is recognised but not decoded.
	unsigned char old_gzip[2] = {0x1f, 0x9e};
	KT_EXPECT(t, decompress_method(old_gzip, 2, &name) == gunzip);
	KT_EXPECT_EQ(t, gunzip(old_gzip, 2, nullptr, nullptr, one, nullptr, record_error), -1);
	KT_EXPECT_STREQ(t, last_error, "Not a gzip file");

	// Every real archive is recognised as what made it.
	for_each_format(t, [&](const format_case &fc) {
		char file[32];
		snprintf(file, sizeof(file), "small.cpio.%s", fc.ext);
		sample s(file);
		KT_EXPECT(t, s.data != nullptr);
		if (!s.data)
			return;
		KT_EXPECT(t, decompress_method(s.data, (long)s.size, &name) == fc.fn);
		KT_EXPECT_STREQ(t, name, fc.name);
	});
}

// The 4 MiB archive through the whole-buffer call and through fill and
// flush in pieces; the small one (whose gzip member carries its file name)
// through both too.
static void archives_decompress_exactly(struct ktest *t)
{
	static const char *const bases[] = {"sample.cpio", "small.cpio"};
	for (const char *base : bases) {
		sample expect(base);
		KT_EXPECT(t, expect.data != nullptr);
		if (!expect.data)
			return;
		for_each_format(t, [&](const format_case &fc) {
			char file[32];
			snprintf(file, sizeof(file), "%s.%s", base, fc.ext);
			sample in(file);
			KT_EXPECT(t, in.data != nullptr);
			if (!in.data)
				return;

			out_buffer out(expect.size);
			long pos = -1;
			errors = 0;
			int rc = fc.fn(in.data, (long)in.size, nullptr, nullptr, out.data, &pos, record_error);
			KT_EXPECT_EQ(t, rc, 0);
			KT_EXPECT_EQ(t, errors, 0);
			KT_EXPECT_MEMEQ(t, out.data, expect.data, expect.size);
			KT_EXPECT(t, out.canary_intact());
			KT_EXPECT_EQ(t, pos, in.size);

			start_stream(in.data, in.size, 4093, expect);
			pos = -1;
			rc = fc.fn(nullptr, 0, piece_fill, compare_flush, nullptr, &pos, record_error);
			KT_EXPECT_EQ(t, rc, 0);
			KT_EXPECT_EQ(t, errors, 0);
			KT_EXPECT(t, !st.mismatch);
			KT_EXPECT_EQ(t, st.out_pos, expect.size);
			KT_EXPECT(t, st.flushes >= 1);
			KT_EXPECT_EQ(t, pos, in.size);
		});
	}
	sample gz("small.cpio.gz");
	KT_EXPECT(t, gz.data && (gz.data[3] & 0x08));
}

// Input cut in the middle and input cut after a few bytes, whole and in
// pieces: the decompressor fails with its message and stays inside the
// output buffer.
static void truncated_input_fails(struct ktest *t)
{
	sample expect("small.cpio");
	KT_EXPECT(t, expect.data != nullptr);
	if (!expect.data)
		return;
	for_each_format(t, [&](const format_case &fc) {
		char file[32];
		snprintf(file, sizeof(file), "small.cpio.%s", fc.ext);
		sample in(file);
		KT_EXPECT(t, in.data != nullptr);
		if (!in.data)
			return;
		out_buffer out(expect.size);
		errors = 0;
		last_error = nullptr;
		int rc = fc.fn(in.data, (long)in.size / 2, nullptr, nullptr, out.data, nullptr, record_error);
		KT_EXPECT(t, rc < 0);
		KT_EXPECT_STREQ(t, last_error, fc.truncated_whole);
		KT_EXPECT(t, out.canary_intact());

		start_stream(in.data, in.size / 2, 997, expect);
		rc = fc.fn(nullptr, 0, piece_fill, compare_flush, nullptr, nullptr, record_error);
		KT_EXPECT(t, rc < 0);
		KT_EXPECT_STREQ(t, last_error, fc.truncated_pieces);
		KT_EXPECT(t, !st.mismatch);
	});
}

namespace {

struct corruption {
	const char *ext;
	long offset; // negative: from the end
	unsigned char xor_mask;
	unsigned char or_mask;
	const char *message;
	int result;
};

// Damage that each format's checks catch for certain: the deflate block
// type, the bzip2 stream CRC (its integrity message), liblzma's
// properties byte, the XZ magic and a payload byte under its CRC-64, an
// LZO block's compressed length, an LZ4 chunk length.
const corruption corruptions[] = {
	{"gz", 2, 0xff, 0, "Not a gzip file", -1},
	// The first block's type becomes the reserved 3 (after the 10-byte
	// header and the name "small.cpio").
	{"gz", 21, 0, 0x06, "uncompression error", -1},
	{"bz2", -2, 0x5a, 0, "Data integrity error when decompressing.", -1},
	{"bz2", 0, 0xff, 0, nullptr, -2},
	{"lzma", 0, 0xbc, 0, "bad header", -1},
	{"xz", 0, 0xff, 0, "Input is not in the XZ format (wrong magic bytes)", -1},
	{"xz", 200, 0x10, 0, "XZ-compressed data is corrupt", -1},
	{"lz4", 0, 0xff, 0, "invalid header", -1},
	// The first chunk's length grows past the input whatever the archive
	// holds (its third byte gains 0x40).
	{"lz4", 6, 0, 0x40, "data corrupted", -1},
};

} // namespace

static void corrupted_input_fails(struct ktest *t)
{
	sample expect("small.cpio");
	KT_EXPECT(t, expect.data != nullptr);
	if (!expect.data)
		return;
	for (const corruption &c : corruptions) {
		format_scope scope(t, c.ext);
		char file[32];
		snprintf(file, sizeof(file), "small.cpio.%s", c.ext);
		sample in(file);
		KT_EXPECT(t, in.data != nullptr);
		if (!in.data)
			continue;
		const format_case *fc = nullptr;
		for (const format_case &f : formats)
			if (!strcmp(f.ext, c.ext))
				fc = &f;
		long at = c.offset < 0 ? (long)in.size + c.offset : c.offset;
		in.data[at] = (unsigned char)((in.data[at] ^ c.xor_mask) | c.or_mask);
		out_buffer out(expect.size);
		errors = 0;
		last_error = nullptr;
		int rc = fc->fn(in.data, (long)in.size, nullptr, nullptr, out.data, nullptr, record_error);
		KT_EXPECT_EQ(t, rc, c.result);
		if (c.message)
			KT_EXPECT_STREQ(t, last_error, c.message);
		KT_EXPECT(t, out.canary_intact());
	}
}

// LZO blocks: a compressed length above the uncompressed one, a shorter
// compressed length (the decoder runs out of input), an uncompressed length
// above the block size; a stored block (incompressible input) is copied.
static void lzo_blocks(struct ktest *t)
{
	sample expect("small.cpio");
	sample in("small.cpio.lzo");
	KT_EXPECT(t, expect.data && in.data);
	if (!expect.data || !in.data)
		return;
	// The first block header follows the file header, whose length the
	// decoder reports when it stops right after it.
	long header = 0;
	unsigned char end_only[400];
	KT_EXPECT(t, in.size > sizeof(end_only));
	memcpy(end_only, in.data, sizeof(end_only));
	out_buffer out(expect.size);
	unlzo(end_only, sizeof(end_only), nullptr, nullptr, out.data, &header, record_error);
	KT_EXPECT(t, header > 33 && header < 100);
	unsigned char *block = in.data + header;
	u32 dst = (u32)block[0] << 24 | block[1] << 16 | block[2] << 8 | block[3];
	u32 src = (u32)block[4] << 24 | block[5] << 16 | block[6] << 8 | block[7];
	KT_EXPECT_EQ(t, dst, expect.size);
	KT_EXPECT(t, src < dst);

	auto set_be32 = [](unsigned char *p, u32 v) {
		p[0] = (unsigned char)(v >> 24), p[1] = (unsigned char)(v >> 16);
		p[2] = (unsigned char)(v >> 8), p[3] = (unsigned char)v;
	};
	struct {
		u32 dst, src;
		const char *message;
	} cases[] = {
		{dst, dst + 1, "file corrupted"},
		{dst, src - 100, "Compressed data violation"},
		{256 * 1024 + 1, src, "dest len longer than block size"},
	};
	for (const auto &c : cases) {
		set_be32(block, c.dst);
		set_be32(block + 4, c.src);
		errors = 0;
		int rc = unlzo(in.data, (long)in.size, nullptr, nullptr, out.data, nullptr, record_error);
		KT_EXPECT_EQ(t, rc, -1);
		KT_EXPECT_STREQ(t, last_error, c.message);
		KT_EXPECT(t, out.canary_intact());
	}

	// lzop stores an incompressible block as it is.
	sample raw("small.cpio.xz");
	sample stored("stored.lzo");
	KT_EXPECT(t, raw.data && stored.data);
	if (!raw.data || !stored.data)
		return;
	out_buffer copy(raw.size);
	long pos = 0;
	KT_EXPECT_EQ(t, unlzo(stored.data, (long)stored.size, nullptr, nullptr, copy.data, &pos, record_error), 0);
	KT_EXPECT_MEMEQ(t, copy.data, raw.data, raw.size);
	KT_EXPECT_EQ(t, pos, stored.size);
}

// Buffer combinations the LZO and LZ4 drivers refuse, a flush that does
// not take everything, and two LZ4 legacy frames back to back.
static void buffer_rules_and_frames(struct ktest *t)
{
	sample expect("small.cpio");
	sample in("small.cpio.lz4", 0);
	KT_EXPECT(t, expect.data && in.data);
	if (!expect.data || !in.data)
		return;
	unsigned char byte;
	static const decompress_fn block_formats[] = {unlzo, unlz4};
	for (decompress_fn fn : block_formats) {
		KT_EXPECT_EQ(t, fn(in.data, 8, piece_fill, nullptr, &byte, nullptr, record_error), -1);
		KT_EXPECT(t, !strncmp(last_error, "Both input pointer and fill function provided,", 46));
		KT_EXPECT_EQ(t, fn(nullptr, 0, nullptr, nullptr, &byte, nullptr, record_error), -1);
		KT_EXPECT_STREQ(t, last_error, "NULL input pointer and missing fill function");
		KT_EXPECT_EQ(t, fn(in.data, 8, nullptr, nullptr, nullptr, nullptr, record_error), -1);
		KT_EXPECT_STREQ(t, last_error, "NULL output pointer and no flush function provided");
	}
	KT_EXPECT_EQ(t, unlz4(in.data, 8, piece_fill, nullptr, &byte, nullptr, record_error), -1);
	KT_EXPECT_STREQ(t, last_error, "Both input pointer and fill function provided,");

	// A flush that leaves a byte is a failure for every format.
	for_each_format(t, [&](const format_case &fc) {
		char file[32];
		snprintf(file, sizeof(file), "small.cpio.%s", fc.ext);
		sample s(file);
		if (!s.data)
			return;
		start_stream(s.data, s.size, 4096, expect);
		KT_EXPECT(t, fc.fn(nullptr, 0, piece_fill, refusing_flush, nullptr, nullptr, record_error) < 0);
	});

	// The frame twice: the second magic is skipped, the output is the
	// archive twice.
	unsigned char *two = (unsigned char *)vmalloc(in.size * 2);
	out_buffer out(expect.size * 2);
	KT_EXPECT(t, two && out.data);
	if (!two || !out.data) {
		vfree(two);
		return;
	}
	memcpy(two, in.data, in.size);
	memcpy(two + in.size, in.data, in.size);
	long pos = 0;
	KT_EXPECT_EQ(t, unlz4(two, (long)in.size * 2, nullptr, nullptr, out.data, &pos, record_error), 0);
	KT_EXPECT_MEMEQ(t, out.data, expect.data, expect.size);
	KT_EXPECT_MEMEQ(t, out.data + expect.size, expect.data, expect.size);
	KT_EXPECT(t, out.canary_intact());
	KT_EXPECT_EQ(t, pos, in.size * 2);
	vfree(two);
}

static const struct ktest_case decompress_cases[] = {
	KTEST_CASE(method_from_magic),
	KTEST_CASE(archives_decompress_exactly),
	KTEST_CASE(truncated_input_fails),
	KTEST_CASE(corrupted_input_fails),
	KTEST_CASE(lzo_blocks),
	KTEST_CASE(buffer_rules_and_frames),
};

static const struct ktest_suite decompress_suite __used __section(".ktest.suites") __aligned(8) = {
	"decompress", decompress_cases, ARRAY_SIZE(decompress_cases), setup, KTEST_RETURNS};
