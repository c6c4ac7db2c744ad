// Reading records of the log ring: walking it across the wrap, and turning a
// record into text lines (plain or syslog form) or into the extended form
// with its escaped text and dictionary.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include "internal.h"

extern "C" struct printk_log *log_record_at(u32 idx)
{
	auto *msg = (struct printk_log *)(log_buf + idx);

	// A zero header marks the wrap: the record is the one at index 0.
	if (!msg->len)
		return (struct printk_log *)log_buf;
	return msg;
}

extern "C" u32 log_record_next(u32 idx)
{
	auto *msg = (struct printk_log *)(log_buf + idx);

	if (!msg->len)
		return ((struct printk_log *)log_buf)->len;
	return idx + msg->len;
}

extern "C" size_t log_record_prefix(const struct printk_log *msg, bool syslog, char *buf)
{
	size_t len = 0;
	unsigned int prio = log_record_priority(msg);

	if (syslog) {
		if (buf) {
			len += snprintf(buf, LOG_PREFIX_MAX, "<%u>", prio);
		} else {
			len += 3;
			len += prio > 999 ? 3 : prio > 99 ? 2 : prio > 9 ? 1 : 0;
		}
	}
	if (printk_time) {
		unsigned long secs = msg->ts_nsec / 1000000000ULL;
		unsigned long usecs = msg->ts_nsec % 1000000000ULL / 1000;

		if (buf)
			len += snprintf(buf + len, LOG_PREFIX_MAX - len, "[%5lu.%06lu] ", secs, usecs);
		else
			len += snprintf(nullptr, 0, "[%5lu.000000] ", secs);
	}
	return len;
}

extern "C" size_t log_record_format_text(const struct printk_log *msg, bool syslog, char *buf,
                                         size_t size)
{
	const char *text = log_record_text(msg);
	size_t text_size = msg->text_len;
	size_t len = 0;

	// One output line per line of the text, each with the prefix.
	do {
		const char *next = (const char *)memchr(text, '\n', text_size);
		size_t line_len;

		if (next) {
			line_len = next - text;
			next++;
			text_size -= next - text;
		} else {
			line_len = text_size;
		}

		if (buf) {
			if (log_record_prefix(msg, syslog, nullptr) + line_len + 1 >= size - len)
				break;
			len += log_record_prefix(msg, syslog, buf + len);
			memcpy(buf + len, text, line_len);
			len += line_len;
			buf[len++] = '\n';
		} else {
			len += log_record_prefix(msg, syslog, nullptr) + line_len + 1;
		}
		text = next;
	} while (text);
	return len;
}

extern "C" size_t log_record_format_ext_header(char *buf, size_t size,
                                               const struct printk_log *msg, u64 seq)
{
	if (!size)
		return 0;
	int n = snprintf(buf, size, "%u,%llu,%llu,%c;", log_record_priority(msg), seq,
	                 msg->ts_nsec / 1000, (msg->flags & LOGF_CONT) ? 'c' : '-');
	return min((size_t)n, size - 1);
}

namespace {

// Appends to a bounded buffer. The first character or escape that does not
// fit whole ends the output: nothing after it is written, so the text is
// always a prefix of the full form, and an escape is never cut into a
// shorter one that would read as another byte.
struct ext_writer {
	char *p;
	char *end;
	bool full;

	void put_all(const char *s, size_t n)
	{
		if (full || (size_t)(end - p) < n) {
			full = true;
			return;
		}
		memcpy(p, s, n);
		p += n;
	}

	void put(char c) { put_all(&c, 1); }

	void put_escaped(unsigned char c)
	{
		static const char hex[] = "0123456789abcdef";
		const char esc[4] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
		put_all(esc, sizeof(esc));
	}

	void put_text(unsigned char c)
	{
		if (c < ' ' || c >= 127 || c == '\\')
			put_escaped(c);
		else
			put((char)c);
	}
};

} // namespace

extern "C" size_t log_record_format_ext_body(char *buf, size_t size, const char *dict,
                                             size_t dict_len, const char *text, size_t text_len)
{
	ext_writer w{buf, buf + size, false};

	for (size_t i = 0; i < text_len; i++)
		w.put_text((unsigned char)text[i]);
	w.put('\n');

	if (dict_len) {
		bool line_start = true;

		// Each key=value entry on its own line, indented by one blank.
		for (size_t i = 0; i < dict_len; i++) {
			unsigned char c = (unsigned char)dict[i];

			if (line_start) {
				w.put(' ');
				line_start = false;
			}
			if (c == '\0') {
				w.put('\n');
				line_start = true;
				continue;
			}
			w.put_text(c);
		}
		w.put('\n');
	}
	return w.p - buf;
}
