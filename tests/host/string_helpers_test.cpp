// The quotable-copy helpers, with doubles for the services they call: an
// allocator that counts live blocks and can be told to fail, a task whose
// argument area the test sets, and a file whose path the test sets.
#include <cstdlib>
#include <cstring>
#include <string>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/string_helpers.h>
#include <zorva/string.h>
#include <zorva/slab.h>
#include <zorva/mm.h>
#include <zorva/fs.h>
#include <zorva/err.h>
#include <zorva/errno.h>

namespace {

int live_blocks;
// The allocation after this many more fails (that one only); -1: none.
int allocations_before_failure = -1;
std::string task_args;
std::string file_path_text;

struct file *const kSomeFile = reinterpret_cast<struct file *>(0x1000);

} // namespace

extern "C" {

void *__kmalloc(size_t size, gfp_t)
{
	if (allocations_before_failure >= 0 && allocations_before_failure-- == 0)
		return nullptr;
	live_blocks++;
	return malloc(size);
}

void kfree(const void *p)
{
	if (p) {
		live_blocks--;
		free(const_cast<void *>(p));
	}
}

char *kstrdup(const char *s, gfp_t gfp)
{
	if (!s)
		return nullptr;
	size_t n = strlen(s) + 1;
	char *d = static_cast<char *>(__kmalloc(n, gfp));
	if (d)
		memcpy(d, s, n);
	return d;
}

int task_read_cmdline(struct task_struct *, char *buffer, int buflen)
{
	int n = std::min<int>(task_args.size(), buflen);
	memcpy(buffer, task_args.data(), n);
	return n;
}

// Builds the path at the end of the buffer, as the VFS does.
char *file_path(struct file *, char *buf, int buflen)
{
	int need = file_path_text.size() + 1;
	if (need > buflen)
		return static_cast<char *>(ERR_PTR(-ENAMETOOLONG));
	char *start = buf + buflen - need;
	memcpy(start, file_path_text.c_str(), need);
	return start;
}
}

class QuotableTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		live_blocks = 0;
		allocations_before_failure = -1;
		host_log().clear();
	}
	void TearDown() override
	{
		EXPECT_EQ(live_blocks, 0) << "blocks leaked";
		EXPECT_EQ(host_log(), "") << "unexpected warning";
	}

	// The copy as a std::string; frees it.
	static std::string take(char *p)
	{
		EXPECT_NE(p, nullptr);
		if (!p)
			return "(null)";
		std::string s(p);
		kfree(p);
		return s;
	}
};

TEST_F(QuotableTest, EscapesOnlyWhatConfusesALogReader)
{
	static const struct {
		const char *src, *want;
	} cases[] = {
		{"plain text", "plain text"},
		{"", ""},
		{"say \"hi\"", "say \\x22hi\\x22"},
		{"a\\b", "a\\x5cb"},
		{"\f\n\r\t\v\a\x1b", "\\x0c\\x0a\\x0d\\x09\\x0b\\x07\\x1b"},
		// Other controls and bytes above 0x7f are left alone.
		{"\x01\x7f\xff", "\x01\x7f\xff"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(take(kstrdup_quotable(c.src, GFP_KERNEL)), c.want) << c.src;
}

TEST_F(QuotableTest, NullSourceOrNoMemoryGivesNull)
{
	EXPECT_EQ(kstrdup_quotable(nullptr, GFP_KERNEL), nullptr);
	allocations_before_failure = 0;
	EXPECT_EQ(kstrdup_quotable("x", GFP_KERNEL), nullptr);
}

TEST_F(QuotableTest, CommandLineJoinsArgumentsWithSpaces)
{
	static const struct {
		std::string args, want;
	} cases[] = {
		{std::string("prog\0-x\0a b\0", 12), "prog -x a b"},
		// Trailing NULs are dropped, empty arguments between others kept.
		{std::string("prog\0\0arg\0\0\0", 12), "prog  arg"},
		{std::string("a\nb\0", 4), "a\\x0ab"},
		{"", ""},
	};
	for (const auto &c : cases) {
		task_args = c.args;
		EXPECT_EQ(take(kstrdup_quotable_cmdline(nullptr, GFP_KERNEL)), c.want);
	}
}

TEST_F(QuotableTest, CommandLineReadsAtMost65535Bytes)
{
	task_args.assign(70000, 'a');
	EXPECT_EQ(take(kstrdup_quotable_cmdline(nullptr, GFP_KERNEL)), std::string(65535, 'a'));
}

TEST_F(QuotableTest, CommandLineWithoutMemoryGivesNull)
{
	task_args = std::string("prog\0", 5);
	allocations_before_failure = 0; // the scratch buffer
	EXPECT_EQ(kstrdup_quotable_cmdline(nullptr, GFP_KERNEL), nullptr);
	allocations_before_failure = 1; // the result
	EXPECT_EQ(kstrdup_quotable_cmdline(nullptr, GFP_KERNEL), nullptr);
}

TEST_F(QuotableTest, FilePathIsQuotedOrReplacedByAMarker)
{
	EXPECT_EQ(take(kstrdup_quotable_file(nullptr, GFP_KERNEL)), "<unknown>");

	file_path_text = "/srv/a \"b\"";
	EXPECT_EQ(take(kstrdup_quotable_file(kSomeFile, GFP_KERNEL)), "/srv/a \\x22b\\x22");

	allocations_before_failure = 0; // the scratch buffer
	EXPECT_EQ(take(kstrdup_quotable_file(kSomeFile, GFP_KERNEL)), "<no_memory>");
}

// The scratch buffer holds the longest path plus " (deleted)" and its NUL.
TEST_F(QuotableTest, FilePathTooLongForTheScratchBuffer)
{
	file_path_text.assign(PATH_MAX + 10, 'p');
	EXPECT_EQ(take(kstrdup_quotable_file(kSomeFile, GFP_KERNEL)), file_path_text);
	file_path_text.assign(PATH_MAX + 11, 'p');
	EXPECT_EQ(take(kstrdup_quotable_file(kSomeFile, GFP_KERNEL)), "<too_long>");
}
