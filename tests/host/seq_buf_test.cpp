// Sequence buffers: what fits, when a buffer overflows, hex chunks, paths
// and copying out in portions.
#include <cstdint>
#include <cstring>
#include <string>
#include <gtest/gtest.h>
#include "support/host_services.h"
#include "support/host_support.h"
#include <zorva/errno.h>
#include <zorva/seq_buf.h>

namespace {

std::string contents(const struct seq_buf *s) { return std::string(s->buffer, seq_buf_used(s)); }

class SeqBuf : public ::testing::Test {
protected:
	char storage[32];
	struct seq_buf s;

	void use(size_t size)
	{
		memset(storage, '#', sizeof(storage));
		seq_buf_init(&s, storage, size);
		host_log().clear();
	}
};

// Raw fragments may fill the buffer exactly; formatted ones need a spare byte
// for the formatter's terminator.
TEST_F(SeqBuf, WhatFits)
{
	struct {
		const char *what;
		int (*append)(struct seq_buf *);
		int ret;
		u64 len;
	} cases[] = {
		{"str exact", [](struct seq_buf *b) { return seq_buf_append_str(b, "abcd"); }, 0, 4},
		{"mem exact", [](struct seq_buf *b) { return seq_buf_append_mem(b, "abcd", 4); }, 0, 4},
		{"str too long", [](struct seq_buf *b) { return seq_buf_append_str(b, "abcde"); }, -1, 5},
		{"format exact", [](struct seq_buf *b) { return seq_buf_format(b, "%s", "abcd"); }, -1, 5},
		{"format spare", [](struct seq_buf *b) { return seq_buf_format(b, "%d", 123); }, 0, 3},
		{"binary exact", [](struct seq_buf *b) { return seq_buf_format_binary(b, "abcd", nullptr); }, -1, 5},
		{"binary spare", [](struct seq_buf *b) { return seq_buf_format_binary(b, "abc", nullptr); }, 0, 3},
		{"hex chunk", [](struct seq_buf *b) { return seq_buf_append_hex(b, "\x01", 1); }, 0, 3},
		{"hex too long", [](struct seq_buf *b) { return seq_buf_append_hex(b, "\x01\x02", 2); }, -1, 5},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		use(4);
		EXPECT_EQ(c.append(&s), c.ret);
		EXPECT_EQ(s.len, c.len);
		EXPECT_EQ(seq_buf_has_overflowed(&s), c.ret != 0);
		EXPECT_EQ(storage[4], '#') << "nothing written past the buffer";
	}
	EXPECT_TRUE(host_log().empty()) << "overflow is not logged";
}

TEST_F(SeqBuf, OverflowIsSticky)
{
	use(8);
	ASSERT_EQ(seq_buf_append_str(&s, "abc"), 0);
	ASSERT_EQ(seq_buf_append_str(&s, "defghij"), -1);
	EXPECT_EQ(std::string(storage, 8), "abc#####") << "a raw fragment that does not fit is not copied";
	EXPECT_EQ(seq_buf_append_char(&s, 'x'), -1);
	EXPECT_EQ(seq_buf_format(&s, "y"), -1);
	EXPECT_EQ(seq_buf_used(&s), 8u);
	seq_buf_clear(&s);
	EXPECT_EQ(seq_buf_append_char(&s, 'x'), 0);
	EXPECT_EQ(contents(&s), "x");

	// Formatting fills what room there is before the overflow is noted.
	use(8);
	EXPECT_EQ(seq_buf_format(&s, "%s", "0123456789"), -1);
	EXPECT_EQ(std::string(storage, 7), "0123456");
}

TEST_F(SeqBuf, EmptyBufferWarns)
{
	use(0);
	EXPECT_EQ(seq_buf_append_char(&s, 'x'), -1);
	EXPECT_NE(host_log().find("WARNING"), std::string::npos);
	host_log().clear();
	EXPECT_EQ(seq_buf_format(&s, "x"), -1);
	EXPECT_NE(host_log().find("WARNING"), std::string::npos);
	EXPECT_EQ(storage[0], '#');
}

TEST_F(SeqBuf, HexChunksReadAsLittleEndianNumbers)
{
	use(32);
	const unsigned char four[] = {1, 2, 3, 4};
	EXPECT_EQ(seq_buf_append_hex(&s, four, 4), 0);
	EXPECT_EQ(contents(&s), "04030201 ");

	use(32);
	unsigned char twelve[12];
	for (int i = 0; i < 12; i++)
		twelve[i] = 0xa0 + i;
	EXPECT_EQ(seq_buf_append_hex(&s, twelve, 12), 0);
	EXPECT_EQ(contents(&s), "a7a6a5a4a3a2a1a0 abaaa9a8 ");

	// The first chunk fits, the second does not.
	use(20);
	EXPECT_EQ(seq_buf_append_hex(&s, twelve, 12), -1);
	EXPECT_EQ(std::string(storage, 17), "a7a6a5a4a3a2a1a0 ");
}

TEST_F(SeqBuf, Paths)
{
	use(32);
	struct path p = {"/a b/c"};
	ASSERT_EQ(seq_buf_append_str(&s, "at "), 0);
	EXPECT_EQ(seq_buf_append_path(&s, &p, " \t"), 9);
	EXPECT_EQ(contents(&s), "at /a\\040b/c");

	// The escaped form must fit, not just the path.
	use(12);
	struct path q = {"/a b c"};
	EXPECT_EQ(seq_buf_append_path(&s, &q, " "), -1);
	EXPECT_TRUE(seq_buf_has_overflowed(&s));
	EXPECT_EQ(seq_buf_append_path(&s, &q, " "), -1) << "no room after an overflow";
}

TEST_F(SeqBuf, WriteToSeqFile)
{
	use(8);
	seq_buf_append_str(&s, "abc");
	struct seq_file m = {"", 100};
	EXPECT_EQ(seq_buf_write_to_seq(&m, &s), 0);
	EXPECT_EQ(m.out, "abc");
	seq_buf_append_str(&s, "defghijk");  // overflows: all 8 bytes count as used
	m.out.clear();
	EXPECT_EQ(seq_buf_write_to_seq(&m, &s), 0);
	EXPECT_EQ(m.out, "abc#####");
	struct seq_file small = {"", 4};
	EXPECT_EQ(seq_buf_write_to_seq(&small, &s), -1);
}

TEST_F(SeqBuf, CopyToUserInParts)
{
	use(16);
	seq_buf_append_str(&s, "hello");
	char out[8] = {};
	EXPECT_EQ(seq_buf_copy_to_user(&s, out, 0), 0);
	EXPECT_EQ(seq_buf_copy_to_user(&s, out, 3), 3);
	EXPECT_EQ(std::string(out, 3), "hel");
	EXPECT_EQ(seq_buf_copy_to_user(&s, out, 3), 2);
	EXPECT_EQ(std::string(out, 2), "lo");
	EXPECT_EQ(seq_buf_copy_to_user(&s, out, 3), -EBUSY);

	// A fault before anything was copied, then a partial copy.
	s.readpos = 0;
	host_uaccess_fault_after(0);
	EXPECT_EQ(seq_buf_copy_to_user(&s, out, 5), -EFAULT);
	EXPECT_EQ(s.readpos, 0);
	host_uaccess_fault_after(2);
	EXPECT_EQ(seq_buf_copy_to_user(&s, out, 5), 2);
	host_uaccess_fault_after(SIZE_MAX);
	EXPECT_EQ(seq_buf_copy_to_user(&s, out, 5), 3);
	EXPECT_EQ(std::string(out, 3), "llo");
}

} // namespace
