// Slab fault injection ("failslab"): the controls of which slab allocations
// the generic fault-injection decision may fail (the check itself is inline
// in the allocation path, mm/slab.h), and the "failslab=" option.
#include <zorva/kernel.h>
#include <zorva/init.h>
#include <zorva/fault-inject.h>
#include "slab.h"

namespace {

// The decision's record, set from "failslab=".
DECLARE_FAULT_ATTR(failslab_attr);

} // namespace

extern "C" {

struct failslab_control failslab = {
	.attr = &failslab_attr,
	.ignore_gfp_reclaim = true,
	.cache_filter = false,
};

}

namespace {

int __init failslab_setup(char *str) { return setup_fault_attr(failslab.attr, str); }
__setup("failslab=", failslab_setup);

} // namespace
