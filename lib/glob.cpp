// Wildcard matching with a single back-track point. Because a '*' can absorb
// any run, only the most recent one ever needs to be retried: when a later
// part fails, the pattern restarts after that '*' one string byte further on.
// That keeps the match linear in practice and free of recursion.
#include <zorva/glob.h>

extern "C" bool glob_match(const char *pat, const char *str)
{
	const char *back_pat = nullptr, *back_str = nullptr;

	for (;;) {
		unsigned char c = *str++;
		unsigned char d = *pat++;

		switch (d) {
		case '?':
			if (c == '\0')
				return false;
			break;
		case '*':
			if (*pat == '\0')
				return true;
			back_pat = pat;
			back_str = --str; // a zero-length match first
			break;
		case '[': {
			bool match = false, inverted = (*pat == '!');
			const char *cls = pat + inverted;
			unsigned char a = *cls++;

			// The first byte of the class may be ']'; the class ends at the
			// next one. One that runs to the end of the pattern is no class.
			do {
				unsigned char b = a;

				if (a == '\0')
					goto literal;
				if (cls[0] == '-' && cls[1] != ']') {
					b = cls[1];
					if (b == '\0')
						goto literal;
					cls += 2;
				}
				match |= (a <= c && c <= b);
			} while ((a = *cls++) != ']');

			// Like '?', a class never matches the end of the string (an
			// inverted one would otherwise step past the terminator).
			if (c == '\0' || match == inverted)
				goto backtrack;
			pat = cls;
			break;
		}
		case '\\':
			d = *pat++;
			[[fallthrough]];
		default:
		literal:
			if (c == d) {
				if (d == '\0')
					return true;
				break;
			}
		backtrack:
			if (c == '\0' || !back_pat)
				return false;
			// Retry after the last '*' with one more byte absorbed by it.
			pat = back_pat;
			str = ++back_str;
			break;
		}
	}
}
