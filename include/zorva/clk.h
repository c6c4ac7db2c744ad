// Clocks of the common clock framework, as their consumers see them.
#pragma once

#include <zorva/compiler.h>

struct clk;

struct dt_node;

__BEGIN_C
// A consumer handle for a node's clock by "clocks" index or by name, or for
// a (device id, connection id) entry of the lookup table; an error pointer
// when there is none. clk_put releases the handle.
struct clk *of_clk_get(struct dt_node *np, int index);
struct clk *of_clk_get_by_name(struct dt_node *np, const char *name);
struct clk *clk_get_sys(const char *dev_id, const char *con_id);
void clk_put(struct clk *clk);
// Prepares (may sleep) and enables (atomic) a clock, and the reverse; a null
// clock is a clock that needs nothing. 0 or a negative error.
int clk_prepare(struct clk *clk);
void clk_unprepare(struct clk *clk);
int clk_enable(struct clk *clk);
void clk_disable(struct clk *clk);
// The clock's current rate in Hz (0 for none).
unsigned long clk_get_rate(struct clk *clk);
// The name of the clock's provider entry.
const char *__clk_get_name(const struct clk *clk);
__END_C

static inline int clk_prepare_enable(struct clk *clk)
{
	int ret = clk_prepare(clk);
	if (ret)
		return ret;
	ret = clk_enable(clk);
	if (ret)
		clk_unprepare(clk);
	return ret;
}

static inline void clk_disable_unprepare(struct clk *clk)
{
	clk_disable(clk);
	clk_unprepare(clk);
}
