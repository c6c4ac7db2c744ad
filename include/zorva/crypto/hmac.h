// The "hmac" template's boot-time registration and its removal.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
int hmac_module_init(void);
void hmac_module_exit(void);
__END_C
