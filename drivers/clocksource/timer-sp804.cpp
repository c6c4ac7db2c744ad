// The Arm SP804 dual timer and the Integrator/CP timer. (Interim: the
// register accessors and clock look-ups they need land with the
// interrupt-controller work; until then neither is probed.)
#include <zorva/errno.h>
#include "timer-of.h"

extern "C" {

int sp804_dt_init(struct dt_node *np)
{
	return -ENODEV;
}

int integrator_cp_dt_init(struct dt_node *np)
{
	return -ENODEV;
}

}
