// Sequence buffers: text appended fragment by fragment to a fixed buffer. A
// fragment that does not fit marks the buffer overflowed (its length becomes
// size + 1), so the caller tests once at the end and retries, rolls back or
// reports the truncation. The buffer holds no terminating NUL.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/uaccess.h>

struct seq_file;
struct path;

struct seq_buf {
	char *buffer;  // the caller's storage
	u64 size;
	u64 len;       // bytes used; size + 1 once overflowed
	s64 readpos;   // how much has been copied out to user space
};

static inline void seq_buf_clear(struct seq_buf *s)
{
	s->len = 0;
	s->readpos = 0;
}

static inline void seq_buf_init(struct seq_buf *s, char *buf, u64 size)
{
	s->buffer = buf;
	s->size = size;
	seq_buf_clear(s);
}

static inline bool seq_buf_has_overflowed(const struct seq_buf *s) { return s->len > s->size; }

static inline u64 seq_buf_used(const struct seq_buf *s) { return s->len < s->size ? s->len : s->size; }

__BEGIN_C
// Appenders return 0 when the fragment was added and -1 when it did not fit.
int seq_buf_format_va(struct seq_buf *s, const char *fmt, va_list args);
__printf(2, 3) int seq_buf_format(struct seq_buf *s, const char *fmt, ...);
int seq_buf_format_binary(struct seq_buf *s, const char *fmt, const u32 *binary);
int seq_buf_append_str(struct seq_buf *s, const char *str);
int seq_buf_append_char(struct seq_buf *s, unsigned char c);
int seq_buf_append_mem(struct seq_buf *s, const void *mem, unsigned int len);
int seq_buf_append_hex(struct seq_buf *s, const void *mem, unsigned int len);
// Returns the number of bytes added, or -1.
int seq_buf_append_path(struct seq_buf *s, const struct path *path, const char *esc);
int seq_buf_write_to_seq(struct seq_file *m, struct seq_buf *s);
long seq_buf_copy_to_user(struct seq_buf *s, char __user *ubuf, size_t count);
__END_C
