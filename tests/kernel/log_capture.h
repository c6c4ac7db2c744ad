// Captures what the kernel log prints while a test runs, through a console
// of the test's own.
#pragma once

#include <zorva/console.h>
#include <zorva/string.h>

namespace ktest_log {

inline char text[8192];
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

// Whether the captured text holds `needle`.
inline bool contains(const char *needle)
{
	size_t n = strlen(needle);
	for (size_t i = 0; i + n <= len; i++)
		if (!memcmp(text + i, needle, n))
			return true;
	return false;
}

// How often the captured text holds `needle`.
inline int count(const char *needle)
{
	size_t n = strlen(needle);
	int found = 0;
	for (size_t i = 0; n && i + n <= len; i++)
		if (!memcmp(text + i, needle, n))
			found++;
	return found;
}

} // namespace ktest_log
