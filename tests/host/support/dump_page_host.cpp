// Page reports on the host: dump_page records the reason it was given, for
// the test to read (host_dumped_pages).
#include <string>
#include <vector>
#include "host_shims.h"
#include <zorva/mmdebug.h>

namespace {
std::vector<std::string> reasons;
} // namespace

std::vector<std::string> &host_dumped_pages() { return reasons; }

extern "C" void dump_page(struct page *page, const char *reason)
{
	reasons.push_back(reason ? reason : "");
}
