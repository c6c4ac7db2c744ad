// The CPU jitter entropy source "jitterentropy_rng": its start-up test of
// the counter (0, or the number of the failed check: 1 no counter, 2 too
// coarse, 3 not monotonic, 5 and 6 too little variation), and its
// boot-time registration (-EFAULT when the test fails) and removal.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
int jent_entropy_init(void);
int jent_mod_init(void);
void jent_mod_exit(void);
__END_C
