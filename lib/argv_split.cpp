// Splitting a string into an argument vector. The vector and one copy of the
// string are allocated together in effect: the slot in front of the vector
// keeps the copy, into which the word pointers point, so that argv_free
// needs only the vector.
#include <zorva/parser.h>
#include <zorva/string.h>
#include <zorva/slab.h>
#include <zorva/ctype.h>

namespace {

// The largest allocation less one.
constexpr size_t ARGV_MAX_STRING = (1UL << 29) - 1;

int count_argc(const char *str)
{
	int count = 0;
	bool was_space = true;

	for (; *str; str++) {
		bool space = isspace(*str);
		if (was_space && !space)
			count++;
		was_space = space;
	}
	return count;
}

} // namespace

extern "C" void argv_free(char **argv)
{
	argv--;
	kfree(argv[0]);
	kfree(argv);
}

extern "C" char **argv_split(gfp_t gfp, const char *str, int *argcp)
{
	size_t len = strnlen(str, ARGV_MAX_STRING);
	char *argv_str = (char *)kmalloc(len + 1, gfp);
	if (!argv_str)
		return nullptr;
	memcpy(argv_str, str, len);
	argv_str[len] = '\0';

	int argc = count_argc(argv_str);
	char **argv = (char **)kmalloc(sizeof(*argv) * (argc + 2), gfp);
	if (!argv) {
		kfree(argv_str);
		return nullptr;
	}

	*argv = argv_str;
	char **argv_ret = ++argv;
	bool was_space = true;
	for (char *p = argv_str; *p; p++) {
		if (isspace(*p)) {
			was_space = true;
			*p = '\0';
		} else if (was_space) {
			was_space = false;
			*argv++ = p;
		}
	}
	*argv = nullptr;

	if (argcp)
		*argcp = argc;
	return argv_ret;
}
