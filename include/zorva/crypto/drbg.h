// The deterministic random bit generators ("stdrng": "drbg_pr_*" and
// "drbg_nopr_*"): boot-time registration of the 22 generators and their
// removal.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
int drbg_init(void);
void drbg_exit(void);
__END_C
