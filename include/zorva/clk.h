// Clocks of the common clock framework, as their consumers see them.
#pragma once

#include <zorva/compiler.h>

struct clk;

__BEGIN_C
// The clock's current rate in Hz (0 for none).
unsigned long clk_get_rate(struct clk *clk);
// The name of the clock's provider entry.
const char *__clk_get_name(const struct clk *clk);
__END_C
