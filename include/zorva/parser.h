// Option and token parsing: matching option words against patterns such as
// "uid=%u" or "name=%s" and converting what the conversions took, wildcard
// matching, splitting a command line into name=value parameters, and
// splitting a string into an argument vector.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// A conversion's text: [from, to) inside the matched string, neither copied
// nor terminated.
typedef struct {
	char *from;
	char *to;
} substring_t;

// A pattern with the token it stands for. A table ends with an entry whose
// pattern is null; its token is what match_token returns for no match.
struct match_token {
	int token;
	const char *pattern;
};
typedef struct match_token match_table_t[];

// A pattern holds at most this many conversions.
#define MAX_OPT_ARGS 3

__BEGIN_C
int match_token(char *s, const match_table_t table, substring_t args[]);
// The substring as a number (base 0 detects it, 8 or 16): 0 and the value,
// -EINVAL without a digit, -ERANGE outside int (match_u64: strict
// conversion), -ENOMEM when the temporary copy cannot be had.
int match_int(substring_t *s, int *result);
int match_octal(substring_t *s, int *result);
int match_hex(substring_t *s, int *result);
int match_u64(substring_t *s, u64 *result);
bool match_wildcard(const char *pattern, const char *str);
size_t match_strlcpy(char *dest, const substring_t *src, size_t size);
char *match_strdup(const substring_t *s);

// Splits the next parameter off a command line in place; see lib/cmdline.cpp.
char *cmdline_next_param(char *args, char **param, char **val);
// True when the comma-separated `list` holds `word` as a whole item.
bool cmdline_list_contains(const char *list, const char *word);

// A null-ended vector of the white-space-separated words of `str`, or null;
// *argcp (when given) gets the word count. Freed with argv_free.
char **argv_split(gfp_t gfp, const char *str, int *argcp);
void argv_free(char **argv);
__END_C
