// The security-module framework: the hooks that check access.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void security_boot_setup(void);
__END_C
