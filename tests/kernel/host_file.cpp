// Reading host files through semihosting (see host_file.h).
#include "host_file.h"
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/vmalloc.h>
#include <asm/semihost.h>

namespace {

constexpr u64 kSysOpen = 0x01;
constexpr u64 kSysClose = 0x02;
constexpr u64 kSysRead = 0x06;
constexpr u64 kSysFlen = 0x0c;
constexpr u64 kModeReadBinary = 1;

} // namespace

void *host_file_read(const char *dir, const char *name, size_t *size, size_t slack)
{
	char path[256];
	int n = snprintf(path, sizeof(path), "%s/%s", dir, name);
	if (n <= 0 || n >= (int)sizeof(path))
		return nullptr;
	u64 open_args[3] = {(u64)path, kModeReadBinary, (u64)n};
	s64 handle = (s64)semihost_call(kSysOpen, (u64)open_args);
	if (handle < 0)
		return nullptr;
	u64 handle_arg[1] = {(u64)handle};
	s64 length = (s64)semihost_call(kSysFlen, (u64)handle_arg);
	void *buf = length >= 0 ? vmalloc((unsigned long)length + slack + 1) : nullptr;
	if (buf) {
		u64 read_args[3] = {(u64)handle, (u64)buf, (u64)length};
		// The call returns the number of bytes it did not read.
		if (semihost_call(kSysRead, (u64)read_args) != 0) {
			vfree(buf);
			buf = nullptr;
		}
	}
	semihost_call(kSysClose, (u64)handle_arg);
	if (buf)
		*size = (size_t)length;
	return buf;
}
