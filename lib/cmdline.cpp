// Numbers in boot options: one integer, a list of integers and ranges, and
// memory sizes with a binary multiplier. Also the splitting of a command line
// into parameters and the test for a word in a comma-separated list.
#include <zorva/kstrtox.h>
#include <zorva/kernel.h>
#include <zorva/parser.h>
#include <zorva/string.h>
#include <zorva/ctype.h>

extern "C" {

int get_option(char **str, int *pint)
{
	char *cur = *str;

	if (!cur || !*cur)
		return 0;
	*pint = simple_strtol(cur, str, 0);
	if (cur == *str)
		return 0;
	if (**str == ',') {
		(*str)++;
		return 2;
	}
	if (**str == '-')
		return 3;
	return 1;
}

// The count in ints[0] covers only the values stored: a range cut at the end
// of the array counts up to the array's end.
char *get_options(const char *str, int nints, int *ints)
{
	char *cur = (char *)str;
	int i = 1;

	while (i < nints) {
		const int res = get_option(&cur, ints + i);
		if (res == 0)
			break;
		if (res == 3) {
			// "a-b": store a .. b - 1 here; b is read by the next round,
			// as the number after the '-'.
			const long long lower = ints[i];
			cur++;
			const long long upper = simple_strtol(cur, nullptr, 0);
			if (upper < lower)
				break;
			long long next = i;
			for (long long v = lower; v < upper && next < nints; v++)
				ints[next++] = (int)v;
			i = (int)min((long long)i + (upper - lower), (long long)nints);
			continue;
		}
		i++;
		if (res == 1)
			break;
	}
	if (nints > 0)
		ints[0] = i - 1;
	return cur;
}

unsigned long long memparse(const char *ptr, char **retptr)
{
	char *end;
	unsigned long long value = simple_strtoull(ptr, &end, 0);
	unsigned int shift = 0;

	switch (*end) {
	case 'E':
	case 'e':
		shift = 60;
		break;
	case 'P':
	case 'p':
		shift = 50;
		break;
	case 'T':
	case 't':
		shift = 40;
		break;
	case 'G':
	case 'g':
		shift = 30;
		break;
	case 'M':
	case 'm':
		shift = 20;
		break;
	case 'K':
	case 'k':
		shift = 10;
		break;
	}
	if (shift) {
		value <<= shift;
		end++;
	}
	if (retptr)
		*retptr = end;
	return value;
}

} // extern "C"

// Splits the next parameter off a command line, in place: a name, an
// optional "=" and value, with double quotes grouping white space into either
// (the outer quotes are removed). Returns the first non-blank character after
// the parameter. So 'a="b c" d' gives the name 'a', the value 'b c' and the
// rest 'd'; '"x y"' gives the name 'x y' without a value.
extern "C" char *cmdline_next_param(char *args, char **param, char **val)
{
	bool in_quote = false, quoted = false, has_value = false;
	size_t i, equals = 0;

	if (*args == '"') {
		args++;
		in_quote = quoted = true;
	}

	for (i = 0; args[i]; i++) {
		if (isspace(args[i]) && !in_quote)
			break;
		if (!has_value && args[i] == '=') {
			has_value = true;
			equals = i;
		}
		if (args[i] == '"')
			in_quote = !in_quote;
	}

	*param = args;
	*val = nullptr;
	if (has_value) {
		args[equals] = '\0';
		*val = args + equals + 1;
		// A quoted value loses its quotes.
		if (**val == '"') {
			(*val)++;
			if (args[i - 1] == '"')
				args[i - 1] = '\0';
		}
	}
	if (quoted && i > 0 && args[i - 1] == '"')
		args[i - 1] = '\0';

	char *next = args + i;
	if (*next)
		*next++ = '\0';
	while (isspace(*next))
		next++;
	return next;
}

// True when the comma-separated list holds the word as a whole item.
extern "C" bool cmdline_list_contains(const char *list, const char *word)
{
	size_t len = strlen(word);

	while (*list) {
		if (!strncmp(list, word, len)) {
			list += len;
			if (!*list || *list == ',')
				return true;
		}
		while (*list && *list != ',')
			list++;
		if (*list == ',')
			list++;
	}
	return false;
}
