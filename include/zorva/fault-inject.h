// Fault injection: a reusable decision whether an operation should fail
// now, driven by a per-site attribute record (probability, interval,
// times, size allowance, filters) set from a boot option.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct fault_attr;

__BEGIN_C
// Whether the operation of `size` bytes guarded by attr should fail now.
bool should_fail(struct fault_attr *attr, long size);
// Parses "interval,probability,space,times" into attr: 1 when parsed, else
// 0 (with a warning).
int setup_fault_attr(struct fault_attr *attr, char *str);
__END_C
