// Glob matching: wildcards, classes, escapes and back-tracking, as a table.
#include <gtest/gtest.h>
#include <zorva/glob.h>

namespace {

TEST(Glob, Table)
{
	static const struct {
		const char *pat, *str;
		bool match;
	} cases[] = {
		{"a*b?c", "axxbyc", true},
		{"a*b?c", "axxbc", false},
		{"[!a-c]x", "dx", true},
		{"[!a-c]x", "bx", false},
		{"[a-c]x", "bx", true},
		{"[a", "[a", true},     // an unterminated class is literal
		{"[a", "a", false},
		{"a\\*", "a*", true},   // the backslash makes '*' literal
		{"a\\*", "ab", false},
		{"a\\*", "a", false},
		{"*", "", true},
		{"*", "anything/at/all", true}, // no special case for '/'
		{"", "", true},
		{"", "a", false},
		{"?", "", false},
		{"a?", "a", false},
		{"[]]", "]", true},     // ']' first in a class is a member
		{"[]a]", "a", true},
		{"[a-]", "-", true},    // '-' before ']' is literal
		{"[!]]", "a", true},
		{"[!]]", "]", false},
		{"[!a]", "", false},    // a class never matches the end of the string
		{"x[!a]", "x", false},
		{"*[!a]", "", false},
		{"*ab", "aab", true},   // back-tracking after the star
		{"*a*b*c*", "xaybzc", true},
		{"*a*b*c*", "xaybz", false},
		{"abc", "abcd", false},
		{"abc*", "abc", true},
		{"*.txt", "notes.txt.bak", false},
		{"*.txt", "notes.bak.txt", true},
	};
	for (const auto &c : cases)
		EXPECT_EQ(glob_match(c.pat, c.str), c.match) << '"' << c.pat << "\" vs \"" << c.str << '"';
}

} // namespace
