// Placeholders for services this file's owner provides once it is built.
// They are reached from the formatter ('%pC') while the kernel log may hold
// its locks, so they stay quiet.
#include <zorva/pending.h>
#include <zorva/clk.h>

extern "C" {

unsigned long clk_get_rate(struct clk *clk)
{
	TALVEK_PENDING_QUIET();
	return 0;
}

const char *__clk_get_name(const struct clk *clk)
{
	TALVEK_PENDING_QUIET();
	return nullptr;
}

}

extern "C" void of_clk_init(const void *matches)
{
	TALVEK_PENDING();
}
