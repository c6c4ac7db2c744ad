// The key retention service: keys and keyrings of the kernel and its users.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void keys_boot_setup(void);
__END_C
