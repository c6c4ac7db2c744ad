// Numbers in boot options: one integer, a list of integers and ranges, and
// memory sizes with a binary multiplier.
#include <zorva/kstrtox.h>
#include <zorva/kernel.h>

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
