// The shared-memory file system as the start-up sees it.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// Registers tmpfs and its internal mount; 0 or an error.
int shmem_boot_setup(void);
__END_C
