// The simple timer drivers the timer probe calls beside the architected
// timer.
#pragma once

#include <zorva/compiler.h>

struct dt_node;

__BEGIN_C
// The Arm SP804 dual timer and its Integrator/CP variant: 0 or a negative
// error.
int sp804_dt_init(struct dt_node *np);
int integrator_cp_dt_init(struct dt_node *np);
__END_C
