// Placeholders for services this file's owner provides once it is built.
// They are reached from the formatter ('%pC') while the kernel log may hold
// its locks, so they stay quiet.
#include <zorva/pending.h>
#include <zorva/clk.h>
#include <zorva/err.h>
#include <zorva/errno.h>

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

// No clock provider registers yet: every look-up finds nothing, as it does
// for a clock no provider offers.
extern "C" {

struct clk *of_clk_get(struct dt_node *np, int index)
{
	TALVEK_PENDING();
	return (struct clk *)ERR_PTR(index < 0 ? -EINVAL : -ENOENT);
}

struct clk *of_clk_get_by_name(struct dt_node *np, const char *name)
{
	TALVEK_PENDING();
	return (struct clk *)ERR_PTR(-ENOENT);
}

struct clk *clk_get_sys(const char *dev_id, const char *con_id)
{
	TALVEK_PENDING();
	return (struct clk *)ERR_PTR(-ENOENT);
}

// Only the null clock can be handed in, and it needs nothing.
void clk_put(struct clk *clk) { TALVEK_PENDING_QUIET(); }
int clk_prepare(struct clk *clk)
{
	TALVEK_PENDING_QUIET();
	return clk ? -ENODEV : 0;
}
void clk_unprepare(struct clk *clk) { TALVEK_PENDING_QUIET(); }
int clk_enable(struct clk *clk)
{
	TALVEK_PENDING_QUIET();
	return clk ? -ENODEV : 0;
}
void clk_disable(struct clk *clk) { TALVEK_PENDING_QUIET(); }

}

extern "C" void of_clk_init(const void *matches)
{
	TALVEK_PENDING();
}
