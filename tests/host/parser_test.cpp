// Option and token parsing: pattern matching and conversions, wildcards, the
// command-line parameter splitter, list membership and argument vectors.
#include <cstring>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <zorva/parser.h>
#include <zorva/errno.h>

namespace {

enum { OPT_UID, OPT_NAME, OPT_SIZE, OPT_MODE, OPT_PCT, OPT_XY, OPT_FOUR, OPT_ERR };

const match_table_t tokens = {
	{OPT_UID, "uid=%u"},
	{OPT_NAME, "name=%s"},
	{OPT_SIZE, "size=%2s"},
	{OPT_MODE, "mode=%o"},
	{OPT_PCT, "pct=%d%%"},
	{OPT_XY, "at=%dx%x"},
	{OPT_FOUR, "four=%d,%d,%d,%d"},
	{OPT_ERR, nullptr},
};

std::string text(const substring_t &s) { return std::string(s.from, s.to); }

TEST(MatchToken, PatternsAndSubstrings)
{
	static const struct {
		const char *word;
		int token;
		const char *arg0, *arg1;
	} cases[] = {
		{"uid=100", OPT_UID, "100", nullptr},
		{"uid=0x1f", OPT_UID, "0x1f", nullptr},
		{"uid=", OPT_ERR, nullptr, nullptr},      // no digit
		{"uid=100x", OPT_ERR, nullptr, nullptr},  // 'x' left over
		{"name=abc", OPT_NAME, "abc", nullptr},
		{"name=", OPT_ERR, nullptr, nullptr},     // an empty rest fails
		{"size=ab", OPT_SIZE, "ab", nullptr},
		{"size=abc", OPT_ERR, nullptr, nullptr},  // 'c' left over
		{"mode=0755", OPT_MODE, "0755", nullptr},
		{"mode=9", OPT_ERR, nullptr, nullptr},    // no octal digit
		{"pct=50%", OPT_PCT, "50", nullptr},
		{"pct=50", OPT_ERR, nullptr, nullptr},
		{"at=-3xff", OPT_XY, "-3", "ff"},
		{"four=1,2,3,4", OPT_ERR, nullptr, nullptr}, // a fourth conversion
		{"other", OPT_ERR, nullptr, nullptr},
	};
	for (const auto &c : cases) {
		substring_t args[MAX_OPT_ARGS] = {};
		std::vector<char> word(c.word, c.word + strlen(c.word) + 1);
		EXPECT_EQ(match_token(word.data(), tokens, args), c.token) << c.word;
		if (c.arg0) {
			EXPECT_EQ(text(args[0]), c.arg0) << c.word;
		}
		if (c.arg1) {
			EXPECT_EQ(text(args[1]), c.arg1) << c.word;
		}
		EXPECT_STREQ(word.data(), c.word) << "the word is not modified";
	}
}

TEST(MatchToken, NumberConversions)
{
	static const struct {
		const char *text;
		int (*fn)(substring_t *, int *);
		int ret, value;
	} cases[] = {
		{"12abc", match_int, 0, 12},        // characters after the number are ignored
		{"-42", match_int, 0, -42},
		{"0x10", match_int, 0, 16},         // base detection
		{"010", match_int, 0, 8},
		{"3000000000", match_int, -ERANGE, 0},
		{"-2147483648", match_int, 0, -2147483648},
		{"abc", match_int, -EINVAL, 0},
		{"", match_int, -EINVAL, 0},
		{"17", match_octal, 0, 15},
		{"8", match_octal, -EINVAL, 0},
		{"ff", match_hex, 0, 255},
		{"0xff", match_hex, 0, 255},
	};
	for (const auto &c : cases) {
		std::string s(c.text);
		substring_t sub = {s.data(), s.data() + s.size()};
		int value = 0;
		EXPECT_EQ(c.fn(&sub, &value), c.ret) << c.text;
		if (!c.ret) {
			EXPECT_EQ(value, c.value) << c.text;
		}
	}

	// Only the substring counts, not what follows it.
	std::string s("123456");
	substring_t sub = {s.data(), s.data() + 3};
	int v;
	EXPECT_EQ(match_int(&sub, &v), 0);
	EXPECT_EQ(v, 123);

	u64 u;
	std::string big("18446744073709551615"), over("18446744073709551616"), junk("12x");
	substring_t b = {big.data(), big.data() + big.size()};
	substring_t o = {over.data(), over.data() + over.size()};
	substring_t j = {junk.data(), junk.data() + junk.size()};
	EXPECT_EQ(match_u64(&b, &u), 0);
	EXPECT_EQ(u, ~0ULL);
	EXPECT_EQ(match_u64(&o, &u), -ERANGE);
	EXPECT_EQ(match_u64(&j, &u), -EINVAL);
}

TEST(MatchToken, CopiesOfTheSubstring)
{
	std::string s("hello world");
	substring_t sub = {s.data(), s.data() + 5};
	char buf[8];
	memset(buf, 'z', sizeof(buf));
	EXPECT_EQ(match_strlcpy(buf, &sub, 4), 5u);
	EXPECT_STREQ(buf, "hel");
	EXPECT_EQ(match_strlcpy(buf, &sub, sizeof(buf)), 5u);
	EXPECT_STREQ(buf, "hello");
	buf[0] = 'q';
	EXPECT_EQ(match_strlcpy(buf, &sub, 0), 5u);
	EXPECT_EQ(buf[0], 'q'); // no room: nothing written

	char *dup = match_strdup(&sub);
	ASSERT_NE(dup, nullptr);
	EXPECT_STREQ(dup, "hello");
	free(dup);
}

TEST(MatchWildcard, Table)
{
	static const struct {
		const char *pattern, *str;
		bool match;
	} cases[] = {
		{"ab*d?", "abxxdy", true}, {"ab*d?", "abd", false}, {"a*", "a", true},
		{"*", "", true},           {"?", "", false},        {"a?c", "abc", true},
		{"*c", "abcbc", true},     {"a*b*c", "aXbYbZc", true}, {"abc", "ab", false},
		{"ab", "abc", false},      {"**", "x", true},
	};
	for (const auto &c : cases)
		EXPECT_EQ(match_wildcard(c.pattern, c.str), c.match) << c.pattern << " vs " << c.str;
}

TEST(CmdlineNextParam, SplitsNamesValuesAndQuotes)
{
	static const struct {
		const char *line;
		const char *name, *value; // value null: none
		const char *rest;
	} cases[] = {
		{"a=\"b c\" d", "a", "b c", "d"},
		{"\"x y\"", "x y", nullptr, ""},
		{"foo=bar   baz", "foo", "bar", "baz"},
		{"flag next", "flag", nullptr, "next"},
		{"k=", "k", "", ""},
		{"k=v=w x", "k", "v=w", "x"},              // the first '=' splits
		{"\"k=v w\" z", "k", "v w", "z"},          // a quoted parameter
		{"=v", "", "v", ""},
		{"last", "last", nullptr, ""},
		{"a=\"unterminated rest", "a", "unterminated rest", ""},
	};
	for (const auto &c : cases) {
		std::vector<char> line(c.line, c.line + strlen(c.line) + 1);
		char *name, *value;
		char *rest = cmdline_next_param(line.data(), &name, &value);
		EXPECT_STREQ(name, c.name) << c.line;
		if (c.value) {
			EXPECT_STREQ(value, c.value) << c.line;
		} else {
			EXPECT_EQ(value, nullptr) << c.line;
		}
		EXPECT_STREQ(rest, c.rest) << c.line;
	}
}

TEST(CmdlineListContains, WholeItemsOnly)
{
	EXPECT_TRUE(cmdline_list_contains("abc,de", "de"));
	EXPECT_TRUE(cmdline_list_contains("abc,de", "abc"));
	EXPECT_FALSE(cmdline_list_contains("abc,de", "ab"));
	EXPECT_FALSE(cmdline_list_contains("abc,de", "d"));
	EXPECT_FALSE(cmdline_list_contains("abc,de", "abc,de,f"));
	EXPECT_TRUE(cmdline_list_contains("x", "x"));
	EXPECT_FALSE(cmdline_list_contains("", "x"));
}

std::vector<std::string> words_of(char **argv)
{
	std::vector<std::string> w;
	for (; *argv; argv++)
		w.push_back(*argv);
	return w;
}

TEST(ArgvSplit, WordsAndCount)
{
	int argc = -1;
	const char *line = "  ls  -l ";
	char **argv = argv_split(0, line, &argc);
	ASSERT_NE(argv, nullptr);
	EXPECT_EQ(argc, 2);
	EXPECT_EQ(words_of(argv), (std::vector<std::string>{"ls", "-l"}));
	EXPECT_EQ(argv[2], nullptr);
	EXPECT_STREQ(line, "  ls  -l "); // the caller's string is untouched
	argv_free(argv);

	for (const char *empty : {"", "   \t\n"}) {
		argv = argv_split(0, empty, &argc);
		ASSERT_NE(argv, nullptr);
		EXPECT_EQ(argc, 0);
		EXPECT_EQ(argv[0], nullptr);
		argv_free(argv);
	}

	argv = argv_split(0, "one\ttwo\nthree", nullptr);
	ASSERT_NE(argv, nullptr);
	EXPECT_EQ(words_of(argv), (std::vector<std::string>{"one", "two", "three"}));
	argv_free(argv);
}

} // namespace
