// Captures what the kernel log prints while a test runs (through a console of
// the test's own), so that tests can check the text of reports.
#pragma once

#include <zorva/console.h>
#include <zorva/string.h>

namespace ktest_log {

inline char text[65536];
inline size_t len;
inline bool armed;
inline bool registered;

inline void write(struct console *, const char *s, unsigned n)
{
	if (!armed)
		return;
	for (unsigned i = 0; i < n && len < sizeof(text) - 1; i++)
		text[len++] = s[i];
	text[len] = '\0';
}

inline struct console capture_console = {.name = "ktestlog", .write = write};

// Forgets what was captured and captures from now on.
inline void start()
{
	if (!registered) {
		register_console(&capture_console);
		registered = true;
	}
	len = 0;
	text[0] = '\0';
	armed = true;
}

inline void stop() { armed = false; }

// Where `needle` first occurs at or after `from`, or null.
inline const char *find(const char *needle, const char *from = nullptr)
{
	size_t n = strlen(needle);
	size_t i = from ? (size_t)(from - text) : 0;
	for (; i + n <= len; i++)
		if (!memcmp(text + i, needle, n))
			return text + i;
	return nullptr;
}

inline bool contains(const char *needle) { return find(needle) != nullptr; }

inline int count(const char *needle)
{
	int found = 0;
	for (const char *p = find(needle); p; p = find(needle, p + 1))
		found++;
	return found;
}

// Whether the needles occur in this order.
inline bool in_order(const char *a, const char *b)
{
	const char *pa = find(a);
	return pa && find(b, pa + strlen(a));
}

} // namespace ktest_log
