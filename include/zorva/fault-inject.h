// Fault injection: failing chosen calls on purpose (by probability,
// interval and count) to exercise error paths.
#pragma once

#include <zorva/compiler.h>

struct fault_attr;

__BEGIN_C
// Whether this call of size `size` is to fail.
bool should_fail(struct fault_attr *attr, long size);
// Parses "interval,probability,space,times" into attr: 1 when parsed, else
// 0 (with a warning).
int setup_fault_attr(struct fault_attr *attr, char *str);
__END_C
