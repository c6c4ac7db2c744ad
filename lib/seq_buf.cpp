// Sequence buffers.
#include <zorva/seq_buf.h>
#include <zorva/bug.h>
#include <zorva/dcache.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/kernel.h>
#include <zorva/seq_file.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>

namespace {

// Bytes of a hex chunk: up to 8 input bytes give 16 digits and a space.
constexpr unsigned int hex_chunk_bytes = 8;

void set_overflow(struct seq_buf *s) { s->len = s->size + 1; }

// A buffer of size 0 is a caller error; appends then act as on a full
// buffer.
void check_size(const struct seq_buf *s) { WARN_ON(s->size == 0); }

bool can_fit(const struct seq_buf *s, u64 len) { return s->len + len <= s->size; }

// A formatted fragment fits only with room to spare for the terminator the
// formatter writes.
int commit_formatted(struct seq_buf *s, int len)
{
	if (len >= 0 && s->len + (u64)len < s->size) {
		s->len += len;
		return 0;
	}
	set_overflow(s);
	return -1;
}

} // namespace

extern "C" int seq_buf_format_va(struct seq_buf *s, const char *fmt, va_list args)
{
	check_size(s);
	if (s->len < s->size)
		return commit_formatted(s, vsnprintf(s->buffer + s->len, s->size - s->len, fmt, args));
	set_overflow(s);
	return -1;
}

extern "C" int seq_buf_format(struct seq_buf *s, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int ret = seq_buf_format_va(s, fmt, ap);
	va_end(ap);
	return ret;
}

extern "C" int seq_buf_format_binary(struct seq_buf *s, const char *fmt, const u32 *binary)
{
	check_size(s);
	if (s->len < s->size)
		return commit_formatted(s, bstr_printf(s->buffer + s->len, s->size - s->len, fmt, binary));
	set_overflow(s);
	return -1;
}

extern "C" int seq_buf_append_mem(struct seq_buf *s, const void *mem, unsigned int len)
{
	check_size(s);
	if (can_fit(s, len)) {
		memcpy(s->buffer + s->len, mem, len);
		s->len += len;
		return 0;
	}
	set_overflow(s);
	return -1;
}

extern "C" int seq_buf_append_str(struct seq_buf *s, const char *str)
{
	return seq_buf_append_mem(s, str, strlen(str));
}

extern "C" int seq_buf_append_char(struct seq_buf *s, unsigned char c)
{
	return seq_buf_append_mem(s, &c, 1);
}

// Each chunk of up to 8 bytes reads as a little-endian number: its bytes are
// written from the last to the first, then a space.
extern "C" int seq_buf_append_hex(struct seq_buf *s, const void *mem, unsigned int len)
{
	static const char digits[] = "0123456789abcdef";
	const unsigned char *data = (const unsigned char *)mem;
	char hex[hex_chunk_bytes * 2 + 1];

	while (len) {
		unsigned int chunk = min(len, hex_chunk_bytes);
		unsigned int j = 0;
		for (unsigned int i = chunk; i-- > 0;) {
			hex[j++] = digits[data[i] >> 4];
			hex[j++] = digits[data[i] & 0xf];
		}
		hex[j++] = ' ';
		seq_buf_append_mem(s, hex, j);
		if (seq_buf_has_overflowed(s))
			return -1;
		data += chunk;
		len -= chunk;
	}
	return 0;
}

// The path is printed at the end of the free room, then moved to the front
// with the characters of `esc` escaped.
extern "C" int seq_buf_append_path(struct seq_buf *s, const struct path *path, const char *esc)
{
	check_size(s);
	char *buf = s->buffer + s->len;
	size_t room = s->len < s->size ? s->size - s->len : 0;
	int added = -1;

	if (room) {
		char *p = d_path(path, buf, (int)min(room, (size_t)INT_MAX));
		if (!IS_ERR(p)) {
			char *end = mangle_path(buf, p, esc);
			if (end)
				added = end - buf;
		}
	}
	if (added < 0) {
		set_overflow(s);
		return -1;
	}
	BUG_ON(s->len + added > s->size);
	s->len += added;
	return added;
}

extern "C" int seq_buf_write_to_seq(struct seq_file *m, struct seq_buf *s)
{
	return seq_write(m, s->buffer, seq_buf_used(s));
}

extern "C" long seq_buf_copy_to_user(struct seq_buf *s, char __user *ubuf, size_t count)
{
	if (!count)
		return 0;
	u64 len = seq_buf_used(s);
	if ((u64)s->readpos >= len)
		return -EBUSY;
	count = min((u64)count, len - s->readpos);
	unsigned long left = copy_to_user(ubuf, s->buffer + s->readpos, count);
	if (left == count)
		return -EFAULT;
	count -= left;
	s->readpos += count;
	return count;
}
