// The page cache: file pages indexed by file and offset.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void pagecache_boot_setup(void);
__END_C
