// Sequential-file output and path escaping on the host.
#include <cstring>
#include "host_services.h"
#include <zorva/seq_file.h>

extern "C" char *mangle_path(char *dst, const char *src, const char *esc)
{
	while (dst <= src) {
		char c = *src++;
		if (!c)
			return dst;
		if (!strchr(esc, c)) {
			*dst++ = c;
		} else if (dst + 4 > src) {
			break;
		} else {
			*dst++ = '\\';
			*dst++ = '0' + ((c & 0300) >> 6);
			*dst++ = '0' + ((c & 070) >> 3);
			*dst++ = '0' + (c & 07);
		}
	}
	return nullptr;
}

extern "C" int seq_write(struct seq_file *seq, const void *data, size_t len)
{
	if (seq->out.size() + len > seq->capacity)
		return -1;
	seq->out.append((const char *)data, len);
	return 0;
}
