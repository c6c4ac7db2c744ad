// Matching option words against patterns.
//
// A pattern is literal text with up to three conversions: "%s" (the rest of
// the word, or at most "%<n>s" characters), "%d", "%u", "%o", "%x" (as many
// characters as the lenient number conversion takes) and "%%" for a '%'.
// The matcher only records where each conversion's text lies; the match_*
// helpers convert it afterwards.
#include <zorva/parser.h>
#include <zorva/kstrtox.h>
#include <zorva/string.h>
#include <zorva/slab.h>
#include <zorva/ctype.h>
#include <zorva/errno.h>
#include <zorva/kernel.h>

namespace {

// True when the whole of `s` matches pattern `p`; fills args.
bool match_one(char *s, const char *p, substring_t args[])
{
	int argc = 0;

	if (!p)
		return true;

	for (;;) {
		const char *meta = strchr(p, '%');
		int len = -1;

		if (!meta)
			return strcmp(p, s) == 0;

		if (strncmp(p, s, meta - p))
			return false;

		s += meta - p;
		p = meta + 1;

		if (isdigit(*p)) {
			len = (int)simple_strtoul(p, (char **)&p, 10);
		} else if (*p == '%') {
			if (*s++ != '%')
				return false;
			p++;
			continue;
		}

		if (argc >= MAX_OPT_ARGS)
			return false;

		args[argc].from = s;
		switch (*p++) {
		case 's': {
			size_t str_len = strlen(s);

			if (str_len == 0)
				return false;
			if (len == -1 || (size_t)len > str_len)
				len = (int)str_len;
			args[argc].to = s + len;
			break;
		}
		case 'd':
			simple_strtol(s, &args[argc].to, 0);
			goto num;
		case 'u':
			simple_strtoul(s, &args[argc].to, 0);
			goto num;
		case 'o':
			simple_strtoul(s, &args[argc].to, 8);
			goto num;
		case 'x':
			simple_strtoul(s, &args[argc].to, 16);
		num:
			if (args[argc].to == args[argc].from)
				return false;
			break;
		default:
			return false;
		}
		s = args[argc].to;
		argc++;
	}
}

// A NUL-terminated copy of the substring, or null.
char *substring_copy(const substring_t *s)
{
	size_t len = s->to - s->from;
	char *buf = (char *)kmalloc(len + 1, GFP_KERNEL);

	if (buf) {
		memcpy(buf, s->from, len);
		buf[len] = '\0';
	}
	return buf;
}

int match_number(substring_t *s, int *result, int base)
{
	char *endp;
	char *buf = substring_copy(s);
	int ret = 0;

	if (!buf)
		return -ENOMEM;

	long val = simple_strtol(buf, &endp, base);
	if (endp == buf)
		ret = -EINVAL;
	else if (val < (long)INT_MIN || val > (long)INT_MAX)
		ret = -ERANGE;
	else
		*result = (int)val;
	kfree(buf);
	return ret;
}

} // namespace

extern "C" {

int match_token(char *s, const match_table_t table, substring_t args[])
{
	const struct match_token *p;

	for (p = table; !match_one(s, p->pattern, args); p++)
		;
	return p->token;
}

int match_int(substring_t *s, int *result) { return match_number(s, result, 0); }
int match_octal(substring_t *s, int *result) { return match_number(s, result, 8); }
int match_hex(substring_t *s, int *result) { return match_number(s, result, 16); }

int match_u64(substring_t *s, u64 *result)
{
	char *buf = substring_copy(s);
	unsigned long long val;

	if (!buf)
		return -ENOMEM;
	int ret = kstrtoull(buf, 0, &val);
	if (!ret)
		*result = val;
	kfree(buf);
	return ret;
}

// '?' matches one character and '*' any run. On a mismatch after a '*', the
// match restarts one character further along the string from just after
// that '*'.
bool match_wildcard(const char *pattern, const char *str)
{
	const char *s = str;
	const char *p = pattern;
	bool star = false;

	while (*s) {
		switch (*p) {
		case '?':
			s++;
			p++;
			break;
		case '*':
			star = true;
			str = s;
			if (!*++p)
				return true;
			pattern = p;
			break;
		default:
			if (*s == *p) {
				s++;
				p++;
			} else {
				if (!star)
					return false;
				str++;
				s = str;
				p = pattern;
			}
			break;
		}
	}

	if (*p == '*')
		++p;
	return !*p;
}

size_t match_strlcpy(char *dest, const substring_t *src, size_t size)
{
	size_t ret = src->to - src->from;

	if (size) {
		size_t len = ret >= size ? size - 1 : ret;
		memcpy(dest, src->from, len);
		dest[len] = '\0';
	}
	return ret;
}

char *match_strdup(const substring_t *s) { return substring_copy(s); }

}
