// Fault injection: failing chosen calls on purpose (by probability,
// interval and count) to exercise error paths.
#pragma once

#include <zorva/compiler.h>

struct fault_attr;

__BEGIN_C
// Whether this call of size `size` is to fail.
bool should_fail(struct fault_attr *attr, long size);
__END_C
