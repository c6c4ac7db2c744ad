// The binary-argument formatter on the host: the stand-in takes formats
// without conversions (text only), with vsnprintf's return and termination
// rules.
#include <cstdio>
#include <zorva/sprintf.h>

extern "C" int bstr_printf(char *buf, size_t size, const char *fmt, const u32 *bin_buf)
{
	return snprintf(buf, size, "%s", fmt);
}
